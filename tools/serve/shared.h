#pragma once
// What the web host takes from the command-line host (tools/ddhost), in one place: the
// global options and errors of the command line (common.h), the session opened from the
// registry and JSON of values (dump_session.h), menu trees and variables as a host shows
// them (menu_tree.h), and the method runner with its device (method_device.h).
#include "tools/ddhost/common.h"
#include "tools/ddhost/dump_session.h"
#include "tools/ddhost/menu_tree.h"
#include "tools/ddhost/method_device.h"
