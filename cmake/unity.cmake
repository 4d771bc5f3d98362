# The presets build in batches (CMAKE_UNITY_BUILD): each batch of sources is
# one translation unit, so two files of a batch cannot both define the same
# name in an anonymous namespace. These test files keep helpers of their own
# under names other tests use too, and compile on their own.
set_source_files_properties(
  tests/linux/config_write_failure_test.cpp
  tests/linux/startup_close_test.cpp
  tests/unit/locate_test.cpp
  tests/unit/recovery_choices_test.cpp
  tests/unit/startup_test.cpp
  tests/unit/window_events_test.cpp
  tests/unit/window_state_test.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
