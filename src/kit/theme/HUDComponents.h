#pragma once

// The interface's building blocks in one include: tokens and fonts, motion, drawing helpers and every
// component. Windows include this; code that needs one piece may include its own header.

#include "theme/BracketCorners.h"
#include "theme/DotGrid.h"
#include "theme/FontRegistry.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDDraw.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDKbd.h"
#include "theme/HUDLabel.h"
#include "theme/HUDPanel.h"
#include "theme/HUDSegmented.h"
#include "theme/HUDSymbols.h"
#include "theme/HUDToggleStyle.h"
#include "theme/Motion.h"
#include "theme/SectionHeader.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"

// Components that draw beyond their frame (brackets, glows) are larger than it by their `overhang`
// on every side and report the frame as frameRect(); lay them out with that in mind.
