/*
 * Wires the three server command objects to one shared control set, handing each only the controls
 * and query it uses.
 */
#include "server/ServerCommands.h"

namespace yorsabat::server {

// Members are built in header order, so databases exists before connection binds to it. Inside
// these initializers, connection names the parameter, not the member.
ServerCommands::ServerCommands(data::Connection &connection, data::Query &adoQuery1, data::Query &adoQuery2,
                               data::Query &adoQuery3, LoginSettings &login, const Controls &controls)
    : databases(adoQuery2, {controls.list, controls.pattern, controls.showMaster, controls.busy, controls.status}),
      connection(connection, databases, login,
                 {controls.button, controls.authentication, controls.server, controls.user, controls.password,
                  controls.prefix, controls.busy, controls.status}),
      browser(connection, adoQuery1, adoQuery3,
              {controls.list, controls.filter, controls.editor, controls.grid, controls.status})
{
}

} // namespace yorsabat::server
