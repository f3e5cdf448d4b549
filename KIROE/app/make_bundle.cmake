# Lays out the application bundle around the executable: Contents/Info.plist from the
# source tree and, when the full dictionary has been built (scripts/build-dict.sh),
# Contents/Resources/kiroe.dict. Run at every build; copies only what changed.
# Inputs: INFO_PLIST, BUNDLE_DIR, DICTIONARY.
file(MAKE_DIRECTORY "${BUNDLE_DIR}/Contents/Resources")
file(COPY_FILE "${INFO_PLIST}" "${BUNDLE_DIR}/Contents/Info.plist" ONLY_IF_DIFFERENT)
if(EXISTS "${DICTIONARY}")
  file(COPY_FILE "${DICTIONARY}" "${BUNDLE_DIR}/Contents/Resources/kiroe.dict" ONLY_IF_DIFFERENT)
endif()
