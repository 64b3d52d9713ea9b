# Helpers shared by the subsystem CMakeLists.

# brisamund_library(<name> SOURCES <files...> [LIBS <targets...>])
# A static library whose headers are included by their path from the project root
# ("dsp/Spectrum.h", "platform/fft/vexmora_fft.h").
function(brisamund_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# brisamund_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable; every test in it is registered with ctest under the labels given
# ("unit" when none: headless; "gui" needs the X server, "audio" the JACK server that the test
# runner starts for those labels).
function(brisamund_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # What a test leaves for a person to look at goes to the build tree (tests/support/TestOutput.h).
  target_compile_definitions(${name} PRIVATE BRISAMUND_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

# brisamund_test_images(<test target>)
# A test that writes PNG files (tests/support/PngFiles.h) or compares drawings with the golden
# images in tests/golden/ (tests/support/GoldenImage.h): libpng and the fixtures' folder.
function(brisamund_test_images name)
  find_package(PNG REQUIRED)
  target_link_libraries(${name} PRIVATE PNG::PNG)
  target_compile_definitions(${name} PRIVATE BRISAMUND_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/golden")
endfunction()

# brisamund_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark executable; scripts/bench.sh runs every one and writes JSON.
function(brisamund_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so that new subsystem
# folders need no edit here.
function(brisamund_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
