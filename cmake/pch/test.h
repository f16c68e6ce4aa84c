// Precompiled for the tests of a folder, on top of the level of the library they test.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
