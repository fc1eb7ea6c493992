/*
 * Replaces reject so that Escape, the Cancel button and the frame's close button all call the
 * stored callback, if one is set, instead of hiding the dialog.
 */
#include "widgets/CancellingDialog.h"

namespace yorsabat {

CancellingDialog::CancellingDialog(QWidget *parent, std::function<void()> cancel)
    : QDialog(parent), m_cancel(std::move(cancel))
{
}

void CancellingDialog::reject()
{
    if (m_cancel)
        m_cancel();
}

} // namespace yorsabat
