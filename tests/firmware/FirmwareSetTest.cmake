# cmake -DZQ_SOURCE_DIR=<repo> -P FirmwareSetTest.cmake
# The S-record set check that every build with ZQ_FIRMWARE_SREC_DIR runs.
include(${ZQ_SOURCE_DIR}/firmware/FirmwareSet.cmake)

set(names area1_loader area1_main area2_loader area2_main area3_loader area3_main area4_main area5_main)
set(full "")
foreach(name IN LISTS names)
  list(APPEND full /fw/${name}.mot)
endforeach()

function(expect label files pattern)
  zq_check_firmware_set(/fw "${names}" "${files}" error)
  if(pattern STREQUAL "")
    if(NOT error STREQUAL "")
      message(SEND_ERROR "${label}: expected no error, got: ${error}")
    endif()
  elseif(NOT error MATCHES "${pattern}")
    message(SEND_ERROR "${label}: expected '${pattern}', got: '${error}'")
  endif()
endfunction()

expect("whole set" "${full}" "")
set(mixed ${full})
list(REMOVE_ITEM mixed /fw/area4_main.mot)
list(APPEND mixed /fw/area4_main.s28)
expect("any extension" "${mixed}" "")

set(missing ${full})
list(REMOVE_ITEM missing /fw/area3_main.mot)
expect("one missing" "${missing}" "^/fw: no S-record file for area3_main;")
expect("none" "" "no S-record file for area1_loader; no S-record file for area1_main;")

set(doubled ${full} /fw/area2_main.s37)
expect("two for one image" "${doubled}" "several S-record files for area2_main \\(area2_main.mot, area2_main.s37\\)")

# A name that only begins like an image's is not that image.
set(lookalike ${missing} /fw/area3_main_old.mot /fw/xarea3_main.mot)
expect("look-alike names" "${lookalike}" "no S-record file for area3_main")
