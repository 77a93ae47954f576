// The queued dispatch of the main window's port.
#include "window/widgets/MainWindowPort.h"

#include <QTimer>

namespace transita {

void MainWindowPort::DispatchLater(int commandId) {
  QTimer::singleShot(0, Window(), [this, commandId] { Dispatch(commandId); });
}

}  // namespace transita
