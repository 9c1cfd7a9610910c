// Describes an operating-system error number for people: its code, its
// symbolic kind and the system's message.
#pragma once

#include <string>

/// "error 21 (EISDIR): Is a directory".
std::string describe_system_error(int error_number);
