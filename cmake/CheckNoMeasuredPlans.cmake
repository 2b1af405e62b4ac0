# Fails when one of the modules carries FFTW plans measured on the build
# machine (their exported "wisdom" text): a default build must not, so that the
# same source and packages give the same plug-ins (TESSARO_MEASURED_FFTW_PLANS).
# Usage: cmake -DMODULES="first|second|..." -P CheckNoMeasuredPlans.cmake
string(REPLACE "|" ";" _modules "${MODULES}")
foreach(_module IN LISTS _modules)
  if(NOT EXISTS "${_module}")
    message(FATAL_ERROR "${_module} is not built")
  endif()
  file(STRINGS "${_module}" _wisdom REGEX "\\(fftw-[0-9.]+ fftw_wisdom" LIMIT_COUNT 1)
  if(_wisdom)
    message(FATAL_ERROR "${_module} carries FFTW plans measured on the build machine")
  endif()
endforeach()
