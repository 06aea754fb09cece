// The window toolkit: one include for the shell.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "toolkit/AfxMessageBox.h"
#include "toolkit/CDialog.h"
#include "toolkit/CMenu.h"
#include "toolkit/CPaintDC.h"
#include "toolkit/CString.h"
#include "toolkit/CWinApp.h"
#include "toolkit/CWnd.h"
#include "toolkit/MessageMap.h"
