# Fails when the kernel library contains a fused multiply-add instruction: the kernels' arithmetic rounds every
# product before adding it, and a fused instruction (from contraction or an intrinsic) would silently change results.
#   cmake -DOBJDUMP=... -DLIBRARY=... -P no_fused_multiply_add.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*vfn?m(add|sub)[^\n]*" fused "${listing}")
if(fused)
  list(LENGTH fused count)
  list(GET fused 0 first)
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}, first: ${first}")
endif()
