# Installs the build folder BUILD_DIR (of the sources in SOURCE_DIR) into a fresh PREFIX and
# runs the installed programs from there: every one of PROGRAMS (comma-separated) answers
# --version with the version of the sources, and a sweep over K = 1 and 2 on simulated data
# runs the installed sampler found beside the installed quorven-sweep.
cmake_minimum_required(VERSION 3.18)
string(REPLACE "," ";" programs "${PROGRAMS}")
file(REMOVE_RECURSE "${PREFIX}")

function(check_run what)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} ended with ${rc}:\n${out}\n${err}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check_run("cmake --install")

# The release as the sources define it (not the banner's version text).
file(STRINGS "${SOURCE_DIR}/src/report/checks.h" version_line REGEX "QUORVEN_RELEASE = " LIMIT_COUNT 1)
string(REGEX REPLACE ".*= \"([^\"]*)\".*" "\\1" version "${version_line}")
foreach(program IN LISTS programs)
  set(path "${PREFIX}/bin/${program}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${program} is not installed in ${PREFIX}/bin")
  endif()
  execute_process(COMMAND "${path}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  check_run("${program} --version")
  if(program STREQUAL "quorven")
    set(expected "QUORVEN version ${version}\n")
  else()
    set(expected "${program}, QUORVEN version ${version}\n")
  endif()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${program} --version printed \"${out}\", not \"${expected}\"")
  endif()
endforeach()

# Nothing of the build folder is on PATH: the sweep must find the sampler beside itself.
if("quorven-sweep" IN_LIST programs AND "quorven-sim" IN_LIST programs)
  set(work "${PREFIX}/work")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${PREFIX}/bin/quorven-sim" --inds 12 --loci 6 --K 2 --seed 3
                          -o data.txt --params . --burnin 20 --numreps 40
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  check_run("quorven-sim")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PATH=/usr/bin:/bin"
                          "${PREFIX}/bin/quorven-sweep" -K 1:2 -r 1 -j 2 -S 5
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  check_run("quorven-sweep")
  foreach(k 1 2)
    file(READ "${work}/sweep/K${k}/rep1/status" status)
    if(NOT status MATCHES "^exit 0")
      message(FATAL_ERROR "the run of K = ${k} ended with \"${status}\"")
    endif()
  endforeach()
endif()
