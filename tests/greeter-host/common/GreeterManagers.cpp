/*
 * Keeps only plain pointers by key, so each registered manager must stay alive while themes use
 * it.
 */
#include "GreeterManagers.h"

GreeterManagers::GreeterManagers() = default;
GreeterManagers::~GreeterManagers() = default;

void GreeterManagers::add(const QString& key, Manager* manager) { managers_.insert(key, manager); }

Manager* GreeterManagers::get(const QString& key) const { return managers_.value(key, nullptr); }
