# Read by ctest after a test executable's tests are listed (tovra_listed_tests,
# set by the file tovra_scratch_on_disk writes). Where the run's scratch
# (TMPDIR) is on a tmpfs, TOVRA_DISK_TMPDIR names a folder on a real disk:
# these tests make their files there. Every kind of volume is then still
# captured, restored and copied through O_DIRECT, with its alignment, on a
# real filesystem; and the driver tests' drive C: is a fixed disk (a folder
# on a tmpfs is a RAM disk).
if(NOT "$ENV{TOVRA_DISK_TMPDIR}" STREQUAL "")
  foreach(test IN LISTS tovra_listed_tests)
    if(test MATCHES "^(Kinds/RestoreAndCopyTable|Routes/ImagingRoute|KernalDriverHandleTest)\\."
       OR test MATCHES "^XfsImaging\\.CapturedCheckedAndRestoredWithItsUsedBlocks$")
      set_tests_properties("${test}" PROPERTIES ENVIRONMENT_MODIFICATION "TMPDIR=set:$ENV{TOVRA_DISK_TMPDIR}")
    endif()
  endforeach()
endif()
# The runs over a loop device of volumes in use mount its partitions and
# compare the digest of the whole loop-backed disk across each refusal:
# they run while no other test does.
foreach(test IN LISTS tovra_listed_tests)
  if(test MATCHES "/VolumesInUse\\.")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
