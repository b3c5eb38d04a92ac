# Helpers shared by every layer's CMakeLists.

set(QUORB_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata" CACHE PATH "Public conformance test data")

function(quorb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# The executables allocate through a thread-caching allocator: the engine creates and frees many small objects
# on one thread and hands them to others, which the system allocator serves through shared arenas. Sanitizer
# and fuzz builds keep the system allocator (their runtimes replace it).
option(QUORB_MIMALLOC "Link the executables against the mimalloc allocator when it is installed" ON)
function(quorb_executable_allocator target)
  if(QUORB_MIMALLOC AND NOT QUORB_SANITIZE AND NOT QUORB_BUILD_FUZZ)
    find_library(QUORB_MIMALLOC_LIBRARY NAMES mimalloc)
    if(QUORB_MIMALLOC_LIBRARY)
      # Kept even if nothing names it directly: it replaces malloc and free for the whole process.
      target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${QUORB_MIMALLOC_LIBRARY}
                            -Wl,--pop-state)
      set(QUORB_EXECUTABLE_ALLOCATOR ON PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Adds every listed folder that has a CMakeLists.txt (layers appear as they are built).
macro(quorb_add_layers)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# quorb_library(name [DEPS libs...]) — a static library of every .cpp in the current folder.
function(quorb_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  quorb_warnings(${name})
endfunction()

# quorb_test(name [DEPS libs...] [SOURCES files...]) — one GoogleTest binary of every .cpp in the current
# folder (or the given sources), registered with CTest.
function(quorb_test name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUORB_TESTDATA_DIR="${QUORB_TESTDATA_DIR}"
    QUORB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  quorb_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
