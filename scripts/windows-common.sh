# Shared by build-windows.sh and test-windows.sh (sourced, with $root set).
windows_dir="$root/build-windows"
toolchain_dir="$windows_dir/mingw64"
build_dir="$windows_dir/build"

# Test programs that need no server.
windows_plain_tests=(
  core_settingsFile core_tsql
  data_decimalText data_resultSet data_queryTableModel data_connectionString data_odbcError
  server_statementTexts
  workbench_scriptFiles workbench_cannedQueries workbench_windows run_batchRunner
  run_scriptBatches run_runOptions run_runLog run_runLogWindow
  run_combinedResult results_editingText run_runLogWorkbook run_pacedUpdates
  cli_arguments cli_ledger cli_progress
  reports_reportQueries reports_assetWorkbook
  widgets_sqlHighlighter widgets_findBar
  shell_mainWindow shell_gridNumbers shell_captionsFit
)
# Those run under the Turkish locale.
windows_turkish_tests=(data_turkishLocale shell_gridNumbers)
# Test programs of the server road, each run against a stand-in of its own:
# the demo instance for those named in windows_demo_tests, a fresh one else.
windows_demo_tests=(
  data_turkishLocale server_commands shell_serverWiring shell_windowStatements
  results_resultEditor workbench_statementsAndBatch reports_reportRun reports_assetView shell_reportWiring
  shell_editorWiring
)
windows_server_tests=(
  "${windows_demo_tests[@]}"
  data_odbc data_worker run_steeredBatch run_multiResult workbench_failingLine
)

# install_packages PACKAGE...: installs those missing (as root), quick when all are there.
install_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$(basename "$0"): run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  echo "$(basename "$0"): installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}
