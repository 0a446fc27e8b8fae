/*
 * Defaults the request's constructors, destructor and assignments out of line, so they are
 * compiled here, in the library that exports the class; each copy or move then works member by
 * member.
 */
#include "R7BarcodeEngineDescription.h"

R7BarcodeEngineDescription::R7BarcodeEngineDescription() = default;
R7BarcodeEngineDescription::~R7BarcodeEngineDescription() = default;
R7BarcodeEngineDescription::R7BarcodeEngineDescription(const R7BarcodeEngineDescription &other) = default;
R7BarcodeEngineDescription::R7BarcodeEngineDescription(R7BarcodeEngineDescription &&other) noexcept = default;
R7BarcodeEngineDescription &R7BarcodeEngineDescription::operator=(const R7BarcodeEngineDescription &other) = default;
R7BarcodeEngineDescription &R7BarcodeEngineDescription::operator=(R7BarcodeEngineDescription &&other) noexcept = default;
