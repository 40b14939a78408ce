// Stable ids of every window and control. The Win32 build uses them as control
// ids; the end-to-end driver includes this header to find them.
#pragma once

namespace keldo::ids {

enum FormId : int {
    kFormKeldo = 100,
    kFormFileEdit = 200,
    kFormMemEdit = 300,
    kFormRegEdit = 400,
    kFormCodeEdit = 500,
};

enum ControlId : int {
    // frmKeldo
    kKeldo_cmdCodeOpen = 1001,
    kKeldo_cmdEnd = 1002,
    kKeldo_mnuFile = 1100,
    kKeldo_mnuCodeOpen = 1101,
    kKeldo_mnuEnd = 1102,
    kKeldo_mnuEdit = 1110,
    kKeldo_mnuCodeEdit0 = 1111,
    kKeldo_mnuCodeEdit1 = 1112,
    kKeldo_mnuCodeEdit2 = 1113,
    kKeldo_mnuSetUp = 1120,
    kKeldo_mnuSaveDir = 1121,
    kKeldo_mnuLoadOption = 1122,
    kKeldo_mnuFileBackup = 1123,
    kKeldo_mnuHelp = 1130,
    kKeldo_mnuHtml = 1131,
    kKeldo_mnuVersion = 1132,

    // frmFileEdit
    kFile_txtSavFilePath = 2001,
    kFile_cmdCodeSearch = 2002,
    kFile_cmdFileEdit = 2003,
    kFile_cmdBackMain = 2004,
    kFile_cmdEnd = 2005,
    kFile_lblSavFileName = 2006,
    kFile_Label1 = 2007,
    kFile_Label2 = 2008,

    // frmMemEdit
    kMem_cmdMemoryEdit = 3001,
    kMem_cmdBackMain = 3002,
    kMem_cmdEnd = 3003,
    kMem_lblProcessName = 3004,
    kMem_Label1 = 3005,
    kMem_Timer1 = 3006,

    // frmRegEdit
    kReg_cmdRegistryEdit = 4001,
    kReg_cmdBackMain = 4002,
    kReg_cmdEnd = 4003,
    kReg_Label1 = 4004,
    kReg_lblRegistryKey = 4005,

    // frmCodeEdit: the arrays take consecutive ids from their first element
    kCode_txtFields0 = 5001,   // .. 5010
    kCode_lblTagName0 = 5101,  // .. 5112
    kCode_fraOsType = 5201,
    kCode_optOsType0 = 5202,  // .. 5204
    kCode_cmdCodeSave = 5301,
    kCode_cmdBackMain = 5302,
    kCode_cmdEnd = 5303,
};

}  // namespace keldo::ids
