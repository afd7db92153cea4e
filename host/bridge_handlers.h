#pragma once
// Handlers of the bridge command table, grouped by what they act on. Only
// bridge_commands.cpp, which builds the table, includes this.
#include "host/bridge_commands.h"

namespace velicor::host::handlers {

// The caller's own window.
QJsonObject windowClose(const CommandCall&);
QJsonObject windowHide(const CommandCall&);
QJsonObject windowShow(const CommandCall&);
QJsonObject windowMinimize(const CommandCall&);
QJsonObject windowToggleMaximize(const CommandCall&);
QJsonObject windowSetFocus(const CommandCall&);
QJsonObject windowStartDragging(const CommandCall&);
QJsonObject windowIsVisible(const CommandCall&);
QJsonObject windowIsFocused(const CommandCall&);
QJsonObject windowIsMaximized(const CommandCall&);
QJsonObject windowIsMinimized(const CommandCall&);
QJsonObject windowInnerSize(const CommandCall&);
QJsonObject windowOuterPosition(const CommandCall&);
QJsonObject windowScaleFactor(const CommandCall&);
QJsonObject windowTitle(const CommandCall&);
QJsonObject windowLabel(const CommandCall&);

// Key-value store files in the data folder.
QJsonObject storeLoad(const CommandCall&);
QJsonObject storeGet(const CommandCall&);
QJsonObject storeSet(const CommandCall&);
QJsonObject storeHas(const CommandCall&);
QJsonObject storeDelete(const CommandCall&);
QJsonObject storeClear(const CommandCall&);
QJsonObject storeKeys(const CommandCall&);
QJsonObject storeValues(const CommandCall&);
QJsonObject storeEntries(const CommandCall&);
QJsonObject storeLength(const CommandCall&);
QJsonObject storeReload(const CommandCall&);
QJsonObject storeSave(const CommandCall&);

}  // namespace velicor::host::handlers
