# Shared compile options: warnings are errors on every compiler we build with.
add_library(stashbay_options INTERFACE)
target_compile_options(stashbay_options INTERFACE -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports std::string concatenation at -O2 and above as overlapping copies (its bug
  # 105651); the warning stays on for every other compiler.
  target_compile_options(stashbay_options INTERFACE -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Coroutine frames and Qt headers trip this one without any fault of ours.
  target_compile_options(stashbay_options INTERFACE -Wno-unused-private-field)
endif()

if(STASHBAY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(STASHBAY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "STASHBAY_FUZZ needs clang")
  endif()
  # Every library carries coverage so the fuzzers see into the code they drive.
  # clang 14 cannot emit the function-type check for split coroutine frames.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
# Code that reads the allocator's own figures (glibc's) learns that a sanitizer's stands in for it.
if(STASHBAY_SANITIZE OR STASHBAY_FUZZ)
  add_compile_definitions(STASHBAY_SANITIZED)
endif()

# Adds a gtest executable with a ctest label for its layer.
function(stashbay_add_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE stashbay_options GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()

# The include folders of one library of src/: `folder` (relative to src/, as its headers are
# included: "App/AppState.hpp") seen alone, without the subfolders listed after EXCLUDE (libraries
# of their own, above it), in ${target}_INCLUDE_DIR; and its test helpers (the files under its
# tests/ folders) in ${target}_TEST_INCLUDE_DIR. A library and those that link it find its headers
# there and nowhere else, so an include of a library it does not link, above it or beside it, does
# not compile; the same holds for the test helpers of the layers' tests.
function(stashbay_layer_headers target folder)
  cmake_parse_arguments(H "" "" "EXCLUDE" ${ARGN})
  set(_root ${CMAKE_BINARY_DIR}/layer-headers/${target})
  set(_tests ${CMAKE_BINARY_DIR}/layer-headers/${target}-tests)
  file(REMOVE_RECURSE ${_root} ${_tests})
  file(MAKE_DIRECTORY ${_root} ${_tests})
  # Read again when a file is added or removed, so that a new header is seen at once.
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src/${folder}
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.hpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  foreach(_file ${_files})
    string(REPLACE "/" ";" _parts ${_file})
    list(GET _parts 0 _first)
    if(_first IN_LIST H_EXCLUDE)
      continue()
    endif()
    if("tests" IN_LIST _parts)
      set(_link ${_tests}/${folder}/${_file})
    else()
      set(_link ${_root}/${folder}/${_file})
    endif()
    get_filename_component(_parent ${_link} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder}/${_file} ${_link} SYMBOLIC)
  endforeach()
  set(${target}_INCLUDE_DIR ${_root} PARENT_SCOPE)
  set(${target}_TEST_INCLUDE_DIR ${_tests} PARENT_SCOPE)
endfunction()

# The test helpers of `target` (see stashbay_layer_headers), as a library named
# ${target}_test_headers that brings those of the libraries in DEPENDS that have them.
function(stashbay_test_headers target)
  cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
  add_library(${target}_test_headers INTERFACE)
  target_include_directories(${target}_test_headers INTERFACE ${${target}_TEST_INCLUDE_DIR})
  foreach(_dependency ${T_DEPENDS})
    # Asked when the build is generated, as a library may be defined after those above it.
    target_link_libraries(${target}_test_headers INTERFACE $<TARGET_NAME_IF_EXISTS:${_dependency}_test_headers>)
  endforeach()
endfunction()

# One layer of the app: the sources of its folder, linked to the layers it names (never to a
# layer above it), and its tests under tests/ with the layer's ctest label. Its headers are seen
# only by what links it (stashbay_layer_headers); EXCLUDE names subfolders that are libraries of
# their own.
function(stashbay_layer target label)
  cmake_parse_arguments(L "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  stashbay_layer_headers(${target} ${_folder} EXCLUDE ${L_EXCLUDE})
  stashbay_test_headers(${target} DEPENDS ${L_DEPENDS})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${target} ${_sources})
    target_include_directories(${target} PUBLIC ${${target}_INCLUDE_DIR})
    target_link_libraries(${target} PUBLIC ${L_DEPENDS} PRIVATE stashbay_options)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${${target}_INCLUDE_DIR})
    target_link_libraries(${target} INTERFACE ${L_DEPENDS})
  endif()
  if(STASHBAY_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      # The app's tests run it on the simulated Mac.
      stashbay_add_test(${target}_tests ${label} ${_tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${target}_test_headers stashbay_simulated_mac)
    endif()
  endif()
endfunction()

# One library of macos/ (a stand-in framework, the world or the values below them): its src/*.cpp
# make the library `target`, its include/ is public and holds only its own headers, and it links
# PUBLIC what its headers use and PRIVATE what only its sources use. Its tests/*.cpp make one
# test executable labelled macos, which links TESTS besides (the simulated Mac, for most).
# Returns the test target's name in ${name}_TEST_TARGET (empty without tests).
function(stashbay_framework name target)
  cmake_parse_arguments(F "" "" "PUBLIC;PRIVATE;TESTS" ${ARGN})
  string(TOLOWER ${name} lower)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} ${_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${F_PUBLIC} PRIVATE stashbay_options ${F_PRIVATE})
  # Qt's signal and slot words stay out of the stand-ins, which use none and name things "slots".
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  set(${name}_TEST_TARGET "" PARENT_SCOPE)
  if(STASHBAY_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      stashbay_add_test(macos_${lower}_tests macos ${_tests})
      target_link_libraries(macos_${lower}_tests PRIVATE ${target} ${F_TESTS})
      set(${name}_TEST_TARGET macos_${lower}_tests PARENT_SCOPE)
    endif()
  endif()
endfunction()
