# Sourced by scripts/wine-prefix: the virtual-desktop manager stand-in.
reg_add 'HKCR\CLSID\{aa509086-5ca9-4c25-8f95-589d3c07b48a}\InprocServer32' /ve /d "$standin_dir\\virtualdesktop.dll"
reg_add 'HKCR\CLSID\{aa509086-5ca9-4c25-8f95-589d3c07b48a}\InprocServer32' /v ThreadingModel /d Both
