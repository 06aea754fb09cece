// Resource numbers shared by tessaly.rc and the shell.
#ifndef TESSALY_RES_RESOURCE_H
#define TESSALY_RES_RESOURCE_H

#define IDD_ABOUTBOX     100
#define IDS_ABOUTBOX     101
#define IDD_MAIN_DIALOG  102
#define IDR_MAINFRAME    128

// Command number of the About item in the main window's system menu; not a resource.
#define IDM_ABOUTBOX     0x0010

#ifndef IDC_STATIC
#define IDC_STATIC       (-1)
#endif

#endif
