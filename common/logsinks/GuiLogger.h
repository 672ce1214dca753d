// Logger set-up of the graphical programs and the error printer the
// log-socket sink reports through.
#pragma once

#include <string>

// Prefix in red on a terminal, then the error text, on standard error.
void printLogServerError(const char* prefix, const std::string& error);

// Installs a fan-out over the log socket, standard error and syslog, all
// named with the ident.
void setupGuiLogger(const std::string& ident, int facility);
