; The Windows installer: a per-user install without administrator rights.
; makensis gets VERSION, VERSION_QUAD (a.b.c.0), PROGRAM_DIR (plinkmoor.exe,
; plinkmoor-window.exe and WebView2Loader.dll), ICON and OUTFILE from
; packaging/windows/CMakeLists.txt.
;
; Silent use: setup.exe /S installs; uninstall.exe /S removes the program and
; keeps the settings, uninstall.exe /S /REMOVESETTINGS removes them too.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define ID "com.plinkmoor.desktop"
!define PRODUCT "Plinkmoor"
!define PUBLISHER "Orlenhaus"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program's channel, \\.\pipe\<ID>-<the user's SID>: while it is
; served, Plinkmoor runs.
!define CHANNEL_PREFIX "\\.\pipe\${ID}-"
; The Evergreen WebView2 Runtime's EdgeUpdate client.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for you alone, in your own programs folder; it needs no administrator rights.$\r$\n$\r$\nIf ${PRODUCT} is running, setup closes it first. Your settings are kept.$\r$\n$\r$\nClick Install to continue."
!define MUI_FINISHPAGE_RUN "$INSTDIR\plinkmoor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
SpaceTexts none
!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} will be removed from your computer. Your settings stay, so a later install starts where you left off, unless you tick the box below."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Ends a running Plinkmoor: the program does no clean-up on exit and saves its
; settings atomically, so ending it loses nothing. Shared by both halves.
!macro CLOSE_RUNNING UN
; $0: 1 while this user's Plinkmoor serves its channel, else 0.
Function ${UN}ChannelServed
  StrCpy $0 0
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r1) i.r2'
  ${If} $2 = 0
    Return
  ${EndIf}
  System::Alloc 256
  Pop $3
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i 256, *i .r4) i.r2'
  System::Call 'kernel32::CloseHandle(p r1)'
  ${If} $2 <> 0
    System::Call '*$3(p .r4)'
    System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r5) i.r2'
    ${If} $2 <> 0
      System::Call '*$5(&w256 .r6)'
      System::Call 'kernel32::LocalFree(p r5)'
      ; True at once while an instance waits for a client, as the program keeps one.
      System::Call 'kernel32::WaitNamedPipeW(w "${CHANNEL_PREFIX}$6", i 1) i.r2'
      ${If} $2 <> 0
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Free $3
FunctionEnd

Function ${UN}CloseRunning
  Call ${UN}ChannelServed
  ${If} $0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} is running and will be closed first." /SD IDOK IDOK close
  Abort
close:
  DetailPrint "Closing ${PRODUCT}"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM plinkmoor.exe /IM plinkmoor-window.exe'
  Pop $1
  ; Wait up to ten seconds for the channel to go with the process.
  StrCpy $7 0
  ${Do}
    Call ${UN}ChannelServed
    ${If} $0 = 0
      ; The window's process ends when the resident does; it may take a moment.
      nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM plinkmoor-window.exe'
      Pop $1
      Return
    ${EndIf}
    Sleep 200
    IntOp $7 $7 + 1
  ${LoopUntil} $7 >= 50
  MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not be closed. Quit it from its tray menu and run setup again." /SD IDOK
  Abort
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Per machine (both registry views) or per user; an empty or zero version
; means not installed.
Function WebView2Installed
  StrCpy $0 ""
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call WebView2Installed
  ${If} $0 == ""
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Setup will install ${PRODUCT} anyway, but its window cannot open until the runtime is installed.$\r$\n$\r$\nOpen Microsoft's download page for the runtime now?" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
  done:
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call CloseRunning
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\plinkmoor.exe"
  File "${PROGRAM_DIR}\plinkmoor-window.exe"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\plinkmoor.exe" "" "$INSTDIR\plinkmoor.exe" 0 SW_SHOWNORMAL "" "Keyboard sounds in every application"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\plinkmoor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  Call un.CloseRunning
  Delete "$INSTDIR\plinkmoor.exe"
  Delete "$INSTDIR\plinkmoor-window.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The login item the program registers while "Launch at login" is on.
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
SectionEnd

; Unticked unless chosen: the settings file and the page's own storage.
Section /o "un.Also remove my settings" UnSecSettings
  Delete "$APPDATA\${ID}\settings.json"
  Delete "$APPDATA\${ID}\settings.json.tmp"
  RMDir "$APPDATA\${ID}"
  RMDir /r "$LOCALAPPDATA\${ID}\WebView2"
  RMDir "$LOCALAPPDATA\${ID}"
SectionEnd

; After the sections, whose indexes it needs.
Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecSettings}
  ${EndIf}
FunctionEnd
