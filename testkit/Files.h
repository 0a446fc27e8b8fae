#pragma once

#include <QByteArray>
#include <QString>

namespace testkit {

// The whole content of a file, or an empty array when it cannot be read.
QByteArray readWholeFile(const QString &path);

// Writes the bytes, creating missing folders; false when anything failed.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

// The folder of the checked-out sources (for committed test data): the one
// CTest names in R7_TEST_SOURCE_DIR, else the one the build noted beside its
// programs, so benchmarks and tools started by hand find it too. Empty, with
// a warning, when neither is there.
QString sourceDir();

// A program of this build. Every executable lands in one folder, so a helper
// program stands beside the test or benchmark that starts it.
QString buildProgram(const QString &fileName);

} // namespace testkit

// Fails the test function, naming the variable, when the test was started
// without the environment variable its CTest registration sets: the path of a
// build output that stands neither beside the program nor in the sources.
#define R7_REQUIRE_ENVIRONMENT(variable)                                                                           \
    QVERIFY2(!qEnvironmentVariableIsEmpty(variable),                                                               \
             variable " is not set: CTest sets it for this test (see the test's registration in CMake)")
