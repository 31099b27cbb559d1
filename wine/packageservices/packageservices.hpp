#pragma once
// PackageServices.dll: the application-package services Wine lacks, for the
// test prefix and scripts/run. One DLL, one table of classes: a new class
// adds a factory function here and a line in packageservices.cpp and in
// register.sh.
#include <windows.h>
#include <activation.h>

#include <string>

namespace standin
{

// Each makes a new activation factory for its class (reference held by the
// caller).
HRESULT MakeApplicationDataFactory(IActivationFactory **factory);
HRESULT MakeStartupTaskFactory(IActivationFactory **factory);

// The folder that plays %LOCALAPPDATA%\Packages\<package family> for this
// process. Tests point MISTPANE_PACKAGE_ROOT at a folder of their own so that
// parallel test processes never share settings or log files.
std::wstring PackageRoot();

// S_OK for a process of the package. MISTPANE_UNPACKAGED=1 makes every class
// answer as Windows answers a process without package identity (Mistpane
// started from a zip): APPMODEL_ERROR_NO_PACKAGE where the package's data or
// tasks are asked for. Any other number there is an HRESULT those calls fail
// with instead, as a broken service would. Read on every call, so a test can
// hand a child process its own answer.
HRESULT PackageError();

} // namespace standin
