// Resource identifiers of the Kova Framerate Converter's property page.
#pragma once

// Resource language of the module's resources (German, Germany).
#define IDR_LANGUAGE 1031

#define IDS_TITLE 1
#define IDD_KVFRAMERATEPROP 101

#define IDC_CUSTOMRATE 1001
#define IDC_METHOD_LABEL 1004
#define IDC_RATE_LABEL 1005
#define IDC_AUTOCONFIG 1006
#define IDC_METHOD 1007
#define IDC_ALIGNTIMELINE 1008
#define IDC_HIGHSPEED 1009
#define IDC_REFRESHRATE 1010
#define IDC_PAL 1011
#define IDC_NTSC 1012
#define IDC_CINEMA 1013
#define IDC_CUSTOM 1014
#define IDC_OPTIONS_LABEL 1015
#define IDC_UNITS_LABEL 1016
#define IDC_SPLITSCREEN 1017
#define IDC_REALTIME 1018
#define IDC_MONITOR 1019
#define IDC_ADAPTIVE 1020
