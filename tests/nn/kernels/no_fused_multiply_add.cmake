# Fails when the library contains a fused multiply-add instruction: the engine's arithmetic rounds every product
# before adding it, and a fused instruction (from contraction or an intrinsic) would silently change results.
# x86: vfmadd, vfmsub, vfnmadd, vfnmsub (every form); arm64: fmla and fmls (vector), fmadd, fmsub, fnmadd and fnmsub
# (scalar).
#   cmake -DOBJDUMP=... -DLIBRARY=... -P no_fused_multiply_add.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
# An instruction line is "address:<tab>mnemonic<tab>operands"; symbol names never follow a tab.
string(REGEX MATCHALL "[^\n]*\t(vfn?m(add|sub)[a-z0-9]*|fn?m(add|sub)|fml[as])[ \t\n][^\n]*" fused "${listing}")
if(fused)
  list(LENGTH fused count)
  list(GET fused 0 first)
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}, first: ${first}")
endif()
string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:\t" instructions "${listing}")
list(LENGTH instructions count)
if(count EQUAL 0)
  message(FATAL_ERROR "no instructions read from ${LIBRARY}: the check would prove nothing")
endif()
message(STATUS "${count} instructions in ${LIBRARY}, none fused")
