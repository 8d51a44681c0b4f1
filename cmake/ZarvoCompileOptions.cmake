# Warnings and sanitizers for every target of the tree, in one place.
add_compile_options(-Wall -Wextra -Wshadow -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Werror)
# GCC 12 reports "literal" + std::string at -O2 and above as -Wrestrict (a known false positive).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

option(ZARVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZARVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Optimised builds carry the hardening of a Debian package build: stack protector, stack probes
# against a clash with another mapping, checked libc calls, relocations read-only and bound at
# start; control-flow protection (CET) where the target has it.
add_compile_options(-fstack-protector-strong -fstack-clash-protection $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection ZARVO_HAVE_CF_PROTECTION)
if(ZARVO_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)

# Every executable carries the sanitizer defaults (they are inert without a sanitizer).
function(zarvo_add_executable target)
  add_executable(${target} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
endfunction()

# Registers a GoogleTest binary with ctest under its labels: a module label, or a list of
# labels ("unit;malote") so that `ctest -L malote` finds every Malote test.
function(zarvo_add_gtest target label)
  zarvo_add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  zarvo_discover(${target} "${label}")
endfunction()

# The same for tests that need a Qt application object (event loop, queued calls).
function(zarvo_add_qt_gtest target label)
  zarvo_add_executable(${target} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/support/QtTestMain.cpp)
  target_link_libraries(${target} PRIVATE GTest::gtest Qt6::Core)
  zarvo_discover(${target} "${label}")
endfunction()

# The same for tests that drive real windows (offscreen).
function(zarvo_add_qt_widgets_gtest target label)
  zarvo_add_executable(${target} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/support/QtWidgetsTestMain.cpp)
  target_link_libraries(${target} PRIVATE GTest::gtest Qt6::Widgets Qt6::Test)
  zarvo_discover(${target} "${label}")
endfunction()

function(zarvo_discover target label)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE ZARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               ZARVO_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  # Labels are set after discovery from the list of the binary's tests, so that a list of
  # labels stays a list (discovery's own PROPERTIES would split it).
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file} "set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${label}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
