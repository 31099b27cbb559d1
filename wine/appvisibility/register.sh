# The shell's app-visibility service: CLSID_AppVisibility, in-process.
reg_add 'HKCR\CLSID\{7e5fe3d9-985f-4908-91f9-ee19f9fd1514}\InprocServer32' /ve /t REG_SZ /d "$standin_dir\\appvisibility.dll"
reg_add 'HKCR\CLSID\{7e5fe3d9-985f-4908-91f9-ee19f9fd1514}\InprocServer32' /v ThreadingModel /t REG_SZ /d Both
