// Core.h and the Qt Gui headers of the pictures: for the libraries that draw but open no window.
#pragma once

#include "Core.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
