; The installer and the uninstaller do not run while one of our programs
; runs: each program holds this named object for as long as it runs
; (app/running_program_windows.cpp). They never end the program, so an update
; in progress is never cut; with /S they end with an error code instead.

!define VELANDRIX_RUNNING_OBJECT "Global\VelandrixUpdaterRunning"

!macro VELANDRIX_REFUSE_WHILE_RUNNING
  Push $0
  Push $1
  ; SYNCHRONIZE is all it takes to open it; a refusal of access (5) means
  ; that it exists, made by another user's program.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${VELANDRIX_RUNNING_OBJECT}") p .r0 ?e'
  Pop $1
  StrCmp $0 0 0 velandrix_running
  StrCmp $1 5 velandrix_running velandrix_not_running
velandrix_running:
  StrCmp $0 0 +2
    System::Call 'kernel32::CloseHandle(p r0)'
  MessageBox MB_OK|MB_ICONSTOP "Le programme de mise à jour Velandrix est ouvert (fenêtre ou velandrix-cli). \
Fermez-le, ou attendez la fin de la mise à jour en cours, puis relancez." /SD IDOK
  SetErrorLevel 2
  Quit
velandrix_not_running:
  Pop $1
  Pop $0
!macroend
