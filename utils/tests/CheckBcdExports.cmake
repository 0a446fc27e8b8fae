# cmake -DNM=nm -DLIBRARY=libr7utils.so -P CheckBcdExports.cmake
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(fn AmtExAddAmt BFCalcVat2 BFCalcVat2Ex BFCalcVat BFCalcVatEx ValDivRound ValMulRound
           Vat2BCD Vat2Str Bcd2AscStr Bcd2AscExStr Val2Str IsRound BFAmtToVerbaly)
    if(NOT symbols MATCHES "bcdCalculus::${fn}\\(")
        message(FATAL_ERROR "bcdCalculus::${fn} is not exported")
    endif()
endforeach()
foreach(fn BcdClear BcdIsZero BcdIsNeg BcdNeg BcdExtend BcdNarrow BcdAdd BcdSub BcdInc BcdCmp BcdMul BcdDiv
           BcdShiftRight BcdShiftLeft BcdPow10 Bcd2Asc Bcd2Bin)
    if(symbols MATCHES "(^|[ \n])${fn}\\(")
        message(FATAL_ERROR "core function ${fn} is exported")
    endif()
endforeach()
