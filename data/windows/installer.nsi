; The Windows installer of the tool, made by scripts/windows with makensis:
;   makensis -DVERSION=14.11.10 -DFILES=<files.nsh> -DICON=<.ico> -DOUTFILE=<setup.exe>
;            -DLICENCE=<licence page text> -DSIZE_KB=<program folder's size>
;            [-DSIGNER=<windows-sign> -DSIGN_KEY=<key> -DSIGN_CERT=<certificate>]
; Installs for all users into Program Files (or the folder chosen), with a Start-menu entry and
; an uninstaller that removes exactly what was installed. Settings live in the user's own
; folder (%LOCALAPPDATA%\rx4480k), which stays, as the Linux package leaves ~/.config/rx4480k.
; It speaks Chinese on a Chinese Windows and English elsewhere.

; A 64-bit installer for the 64-bit program (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include "x64.nsh"
!include "MUI2.nsh"
; FILES: made by scripts/windows, a File and a Delete line for every staged file
!include "${FILES}"

!define NAME "RX4480K Tool"
!define PACKAGE "rx4480k-tool"
!define PUBLISHER "the rx4480k authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PACKAGE}"

!ifdef SIGNER
; The uninstaller is signed before it goes into the installer, the installer once it is made.
!uninstfinalize '"${SIGNER}" "${SIGN_KEY}" "${SIGN_CERT}" "%1"' = 0
!finalize '"${SIGNER}" "${SIGN_KEY}" "${SIGN_CERT}" "%1"' = 0
!endif

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The licences of the tool and of everything shipped with it: read, not agreed to.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(NoticesBottom)"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is for every language but these two; the system's UI language picks.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
LangString NoticesBottom ${LANG_ENGLISH} "The tool is free software under the MIT License. Qt and the other libraries shipped with it keep their own licences, above; the file THIRD-PARTY-NOTICES.txt in the program folder holds them and where their source is."
LangString NoticesBottom ${LANG_SIMPCHINESE} "本工具是 MIT 许可证下的自由软件。随附的 Qt 和其他库沿用各自的许可证（见上）；程序文件夹中的 THIRD-PARTY-NOTICES.txt 载有这些许可证及其源代码的获取方式。"

; Who the installer is, in its file's properties.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    !insertmacro InstallFiles
    ; Its presence tells the tool that it is installed: settings then go to the user's folder.
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PACKAGE}.exe" "" "$INSTDIR\${PACKAGE}.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PACKAGE}.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KB, for Apps & features.
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    !insertmacro RemoveFiles
    Delete "$INSTDIR\uninstall.exe"
    ; Only folders left empty: whatever the user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
