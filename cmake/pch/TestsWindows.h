// Windows.h and the test framework: for the window test programs.
#pragma once

#include "Windows.h"

#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
