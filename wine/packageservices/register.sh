# Sourced by scripts/wine-prefix: makes Wine's RoGetActivationFactory find
# the classes PackageServices.dll serves (the same list as its class table).
for class in Windows.Storage.ApplicationData Windows.ApplicationModel.StartupTask; do
  reg_add "HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$class" \
    /v DllPath /t REG_SZ /d "$standin_dir\\PackageServices.dll"
done
