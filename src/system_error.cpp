/*
 * Builds one string from the platform's name and message lookups for a number.
 */
#include "system_error.h"

#include "platform/system.h"

std::string describe_system_error(int error_number) {
  return "error " + std::to_string(error_number) + " (" + system_error_name(error_number) +
         "): " + system_error_message(error_number);
}
