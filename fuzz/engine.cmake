# The engine's readers of outside bytes: the settings file and device names,
# and the version block of a program file.
r7_add_fuzz_target(NAME fuzz_settings_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsFileFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_settings_file)
r7_add_fuzz_target(NAME fuzz_elf_version
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ElfVersionFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_elf_version)
