// The portable library's revision and build texts.
#pragma once

#include <cstdint>
#include <string>

std::uint32_t LibraryRevision();
const char* LibraryBuildKind();
const char* LibraryBuildStamp();
std::uint32_t LibraryBuildYear();
// "6.9 (8785)".
std::string LibraryVersionText();
// The revision, the build kind and the stamp, as error reports show them.
std::string LibraryRevisionText();
