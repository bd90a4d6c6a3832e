# SPDX-License-Identifier: MIT
# Debian's nlohmann-json for em++: its header folder alone. The system's own
# package would add all of /usr/include, whose C library headers are not
# WebAssembly's.
set(nlohmann_json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(MAKE_DIRECTORY ${nlohmann_json_include})
file(CREATE_LINK /usr/include/nlohmann ${nlohmann_json_include}/nlohmann SYMBOLIC)
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_include})
endif()
