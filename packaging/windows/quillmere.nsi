; The Windows installer: a per-user install (no administrator rights) with a Start-menu shortcut
; and an uninstall entry. The update starts it as "setup.exe /P /R": /P is passive (progress
; only, no questions; it waits for the running client to end), /R starts the client when done.
; Built by packaging/windows/build-installer.sh, which passes:
;   VERSION, PRODUCT, IDENTIFIER, STAGE (the folder of files to install), NOTICES (the
;   third-party notices file), UNINSTALL_LIST (an include that removes the staged files), OUTFILE
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Held by a running client for as long as it runs (the web profile's lock).
!define CLIENT_LOCK "$LOCALAPPDATA\${IDENTIFIER}\webengine\profile.lock"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Var Passive
Var StartAfter

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetShellVarContext current
    ${GetParameters} $0
    StrCpy $Passive 0
    StrCpy $StartAfter 0
    ClearErrors
    ${GetOptions} $0 "/P" $1
    ${IfNot} ${Errors}
        StrCpy $Passive 1
        SetAutoClose true
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/R" $1
    ${IfNot} ${Errors}
        StrCpy $StartAfter 1
    ${EndIf}
FunctionEnd

Function SkipWhenPassive
    ${If} $Passive == 1
        Abort
    ${EndIf}
FunctionEnd

; The client that started an update ends soon after; its files are replaced only once it has.
Function WaitForClient
    StrCpy $2 0
    ${DoWhile} ${FileExists} "${CLIENT_LOCK}"
        ClearErrors
        FileOpen $1 "${CLIENT_LOCK}" a
        ${IfNot} ${Errors}
            FileClose $1
            ${Break}
        ${EndIf}
        ${If} $2 == 0
            DetailPrint "等待客户端退出……"
        ${EndIf}
        IntOp $2 $2 + 1
        ${If} $2 > 240
            MessageBox MB_ICONSTOP "客户端仍在运行，请关闭后再安装。" /SD IDOK
            Abort
        ${EndIf}
        Sleep 250
    ${Loop}
FunctionEnd

Section "Install"
    Call WaitForClient
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillmere.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmere.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
    ${If} $StartAfter == 1
        Exec '"$INSTDIR\quillmere.exe"'
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

; Only what the installer put there goes: the results folder ("output" beside the program) and
; anything else the user keeps in the folder stay, and so does the folder then.
Section "Uninstall"
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
