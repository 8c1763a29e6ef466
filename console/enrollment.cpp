// The enrollment: the Enroll button's worker runs the enrollment procedure
// with this window's reports, its session and the settings store.
#include "mainwindow.h"

#include <memory>

#include "Enrollment.h"
#include "devicepreparation.h"
#include "krym_log.h"
#include "logbridge.h"

namespace {

// The module layer's log target: the application object, which registers
// itself at start-up; a bridge to the same log when none is registered.
halvor::ILogTarget& ModuleLogTarget()
{
    static veltaris::LogBridge bridge;
    halvor::ILogTarget* target = pGetKrymLogTarget();
    return target ? *target : bridge;
}

} // namespace

void CMainWindow::Enroll(std::shared_ptr<void>& context)
{
    const auto request = std::static_pointer_cast<EnrollContext>(context);
    CEnrollmentSettings settings;
    veltaris::RunEnrollment(*this, m_api, *request, settings, ModuleLogTarget());
}
