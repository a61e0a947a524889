# The library as a user gets it, run as `cmake -DMODE=... -P install_check.cmake`:
#   MODE=install    cmake --install of the build into a fresh staging PREFIX; checks what is there
#                   (and, for a shared build, the SONAME and that internal symbols stay hidden)
#   MODE=examples   configures examples/ against PREFIX with find_package(ORLA), builds and runs
#                   the three programs on the sample file and on each other's output
#   MODE=pkgconfig  compiles one example and every installed header with `pkg-config orla` only
# Inputs: MODE SOURCE_DIR BUILD_DIR PREFIX LIBDIR WORK_DIR CXX GENERATOR [LAUNCHER] [BUILD_TYPE]
# [SHARED] [DUMP]
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

# Runs a program and compares its standard output with the expected text.
function(expect_output expected)
  run(${ARGN})
  if(NOT run_out STREQUAL expected)
    message(FATAL_ERROR "${ARGN}\nprinted:\n${run_out}\nexpected:\n${expected}")
  endif()
endfunction()

set(sample "${SOURCE_DIR}/examples/sample.xlsx")
# The formula B5 of the sample has no saved value: read as it is, the sum leaves it out;
# recalculated, it counts.
set(sample_sums "Budget: A1:B5, sum 1205.5\nNotes: B2:C4, sum 2\n")
set(sample_recalculated "Budget: A1:B5, sum 2411\nNotes: B2:C4, sum 2\n")

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  foreach(f include/orla/model/workbook.h include/orla/base/streams.h include/orla/io/csv.h
            include/orla/formula/exceptions.h ${LIBDIR}/cmake/ORLA/ORLAConfig.cmake
            ${LIBDIR}/cmake/ORLA/ORLAConfigVersion.cmake ${LIBDIR}/pkgconfig/orla.pc)
    if(NOT EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "Not installed: ${f}")
    endif()
  endforeach()
  # The readers, writers and the engine's inside are no part of the interface.
  foreach(f include/orla/formats include/orla/formula/parser.h include/orla/io/xml_utils.h)
    if(EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "Installed, though private: ${f}")
    endif()
  endforeach()
  if(SHARED)
    file(GLOB libs "${PREFIX}/${LIBDIR}/liborla.so.*.*")
    list(GET libs 0 lib)
    run(readelf -d "${lib}")
    if(NOT run_out MATCHES "SONAME\\)[^\n]*liborla\\.so\\.[0-9]+\\.[0-9]+]")
      message(FATAL_ERROR "No versioned SONAME in ${lib}:\n${run_out}")
    endif()
    run(nm -D -C --defined-only "${lib}")
    if(NOT run_out MATCHES "orla::TsWorkbook::ReadFromFile")
      message(FATAL_ERROR "${lib} does not export the workbook")
    endif()
    if(run_out MATCHES "orla::TsSpreadOOXMLReader|orla::TsSpreadOpenDocWriter|orla::TsExpressionParser|orla_formats_startup")
      message(FATAL_ERROR "${lib} exports internal symbols: ${CMAKE_MATCH_0}")
    endif()
  endif()
elseif(MODE STREQUAL "examples")
  set(build "${WORK_DIR}/examples-build")
  set(args -S "${SOURCE_DIR}/examples" -B "${build}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
      "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
      "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
  if(LAUNCHER)
    list(APPEND args "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
  endif()
  run(${CMAKE_COMMAND} ${args})
  run(${CMAKE_COMMAND} --build "${build}")
  file(MAKE_DIRECTORY "${WORK_DIR}/out")
  expect_output("${sample_sums}" "${build}/sheet_sums" "${sample}")
  run("${build}/styled_xlsx" "${WORK_DIR}/out/styled.xlsx")
  expect_output("Sales: A1:C6, sum 7482.5\n" "${build}/sheet_sums" "${WORK_DIR}/out/styled.xlsx")
  # The styles the example sets are in the file.
  run("${DUMP}" --styles "${WORK_DIR}/out/styled.xlsx")
  foreach(want "A1 text \"Sales by region\" font=\\[Arial 14.00 bold #144270\\] halign=2"
               "A2 text \"Region\" font=\\[Arial 10.00 bold\\] fill=#d9ead3"
               "B6 number 3740.75 numfmt=\"#,##0.00 \\\\\"EUR\\\\\"\""
               "C5 number 0.403[0-9]* numfmt=\"0.0%\"")
    if(NOT run_out MATCHES "${want}")
      message(FATAL_ERROR "styled.xlsx lacks ${want}:\n${run_out}")
    endif()
  endforeach()
  run("${DUMP}" --meta "${WORK_DIR}/out/styled.xlsx")
  if(NOT run_out MATCHES "merge A1:C1")
    message(FATAL_ERROR "styled.xlsx lacks the merged title:\n${run_out}")
  endif()
  run("${build}/recalc_to_ods" "${sample}" "${WORK_DIR}/out/sample.ods")
  expect_output("${sample_recalculated}" "${build}/sheet_sums" "${WORK_DIR}/out/sample.ods")
elseif(MODE STREQUAL "pkgconfig")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")  # a shared liborla, not on the loader's path
  run(${PKG_CONFIG} --cflags orla)
  separate_arguments(cflags UNIX_COMMAND "${run_out}")
  run(${PKG_CONFIG} --libs orla)
  separate_arguments(libs UNIX_COMMAND "${run_out}")
  file(MAKE_DIRECTORY "${WORK_DIR}/pkgconfig")
  # Every installed header compiles from the installed tree alone.
  file(GLOB_RECURSE headers RELATIVE "${PREFIX}/include/orla" "${PREFIX}/include/orla/*.h")
  set(all "")
  foreach(h ${headers})
    string(APPEND all "#include <orla/${h}>\n")
  endforeach()
  file(WRITE "${WORK_DIR}/pkgconfig/all_headers.cpp" "${all}")
  # Compiled to objects, so that a compiler cache can keep them.
  run(${LAUNCHER} ${CXX} -std=c++20 ${cflags} -c "${WORK_DIR}/pkgconfig/all_headers.cpp"
      -o "${WORK_DIR}/pkgconfig/all_headers.o")
  set(exe "${WORK_DIR}/pkgconfig/sheet_sums")
  run(${LAUNCHER} ${CXX} -std=c++20 ${cflags} -c "${SOURCE_DIR}/examples/sheet_sums.cpp"
      -o "${exe}.o")
  run(${CXX} "${exe}.o" -o "${exe}" ${libs})
  expect_output("${sample_sums}" "${exe}" "${sample}")
else()
  message(FATAL_ERROR "Unknown MODE ${MODE}")
endif()
