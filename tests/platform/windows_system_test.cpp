// The Windows system layer: the system's codes put into words, and the
// processor check that guards the wide row filters.
#include "platform/system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "system_error.h"

// Each code by its name in the system's headers, with the system's message
// in full but without the line end that FormatMessage puts after it; a code
// the system has no words for still reads as one.
TEST(SystemError, NamesTheCodeAndGivesTheSystemsMessage) {
  struct Case {
    DWORD code;
    const char* name;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
      {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
      {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
      {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
      {ERROR_DISK_FULL, "ERROR_DISK_FULL"},
      {ERROR_NO_DATA, "ERROR_NO_DATA"},
      {ERROR_NOACCESS, "ERROR_NOACCESS"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(system_error_name(int(c.code)), c.name);
    const std::string message = system_error_message(int(c.code));
    EXPECT_GT(message.size(), 5u) << c.name;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.back(), ' ') << c.name;
    EXPECT_EQ(describe_system_error(int(c.code)),
              "error " + std::to_string(c.code) + " (" + c.name + "): " + message);
  }
  EXPECT_STREQ(system_error_name(0x2fffffff), "unknown kind");
  EXPECT_EQ(system_error_message(0x2fffffff), "Unknown error " + std::to_string(0x2fffffff));
  EXPECT_STREQ(system_error_name(out_of_memory_error_number()), "ERROR_NOT_ENOUGH_MEMORY");
}

// The C++ runtime's own check (the processor's bit, and the system's saving
// of the YMM registers) says the same.
TEST(CpuRunsAvx2, AgreesWithTheRuntimesCheck) {
  __builtin_cpu_init();
  EXPECT_EQ(cpu_runs_avx2(), __builtin_cpu_supports("avx2") != 0);
}
