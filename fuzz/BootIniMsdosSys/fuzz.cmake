set(FUZZ_LIBRARIES Efi TovraImageFileCommon TvRegUpd WindowsRegistry Filesystem ${TOVRA_FUZZ_LIBRARIES})
