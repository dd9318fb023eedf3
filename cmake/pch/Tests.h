// Gui.h and the test framework: for the test programs below the windows.
#pragma once

#include "Gui.h"

#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
