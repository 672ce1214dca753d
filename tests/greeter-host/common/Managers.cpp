/*
 * Gives the manager interfaces their out-of-line destructors in one place, so a plug-in links to
 * these definitions instead of emitting its own.
 */
#include "KeyboardManager.h"
#include "LocalAuthManager.h"
#include "Manager.h"
#include "ShutdownManager.h"
#include "UsersManager.h"

Manager::Manager(QObject* parent) : QObject(parent) {}
Manager::~Manager() = default;
UsersManager::~UsersManager() = default;
ShutdownManager::~ShutdownManager() = default;
KeyboardManager::~KeyboardManager() = default;
LocalAuthManager::~LocalAuthManager() = default;
