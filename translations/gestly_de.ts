<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutBox</name>
    <message>
        <source>Hand-gesture shortcuts from the webcam for the Linux desktop.</source>
        <translation>Handgesten als Tastenkürzel über die Webcam für den Linux-Desktop.</translation>
    </message>
    <message>
        <source>Frames are analysed on this computer and never stored or sent anywhere.</source>
        <translation>Die Bilder werden auf diesem Computer ausgewertet und nie gespeichert oder irgendwohin gesendet.</translation>
    </message>
    <message>
        <source>About Gestly</source>
        <translation>Über Gestly</translation>
    </message>
    <message>
        <source>The hand models are MediaPipe Hands by Google LLC, from the npm package @mediapipe/hands, under the Apache License 2.0. Its text is in %1.</source>
        <translation>Die Handmodelle sind MediaPipe Hands von Google LLC, aus dem npm-Paket @mediapipe/hands, unter der Apache License 2.0. Ihr Text steht in %1.</translation>
    </message>
</context>
<context>
    <name>GestureRow</name>
    <message>
        <source>Open URL</source>
        <translation>URL öffnen</translation>
    </message>
    <message>
        <source>Run Command</source>
        <translation>Befehl ausführen</translation>
    </message>
    <message>
        <source>Press Key</source>
        <translation>Taste drücken</translation>
    </message>
    <message>
        <source>Action of %1</source>
        <translation>Aktion für %1</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Testen</translation>
    </message>
    <message>
        <source>Run this action now</source>
        <translation>Diese Aktion jetzt ausführen</translation>
    </message>
    <message>
        <source>Waiting…</source>
        <translation>Warten …</translation>
    </message>
    <message>
        <source>Running…</source>
        <translation>Läuft …</translation>
    </message>
    <message>
        <source>%1 action</source>
        <translation>Aktion für %1</translation>
    </message>
    <message>
        <source>Test %1</source>
        <translation>%1 testen</translation>
    </message>
    <message>
        <source>%1 URL</source>
        <translation>URL für %1</translation>
    </message>
    <message>
        <source>%1 command</source>
        <translation>Befehl für %1</translation>
    </message>
    <message>
        <source>Add https://</source>
        <translation>https:// ergänzen</translation>
    </message>
    <message>
        <source>Add https:// to the %1 URL</source>
        <translation>https:// zur URL für %1 ergänzen</translation>
    </message>
</context>
<context>
    <name>HandSketch</name>
    <message>
        <source>Your hand as the camera sees it</source>
        <translation>Ihre Hand, wie die Kamera sie sieht</translation>
    </message>
    <message>
        <source>No hand in sight</source>
        <translation>Keine Hand zu sehen</translation>
    </message>
</context>
<context>
    <name>KeyAccess</name>
    <message>
        <source>Keys are sent through XTest, the X server&apos;s test extension.</source>
        <translation>Tasten werden über XTest gesendet, die Testerweiterung des X-Servers.</translation>
    </message>
    <message>
        <source>Keys are sent through the virtual keyboard of the desktop.</source>
        <translation>Tasten werden über die virtuelle Tastatur des Desktops gesendet.</translation>
    </message>
    <message>
        <source>Keys are sent through the virtual keyboard of %1.</source>
        <translation>Tasten werden über die virtuelle Tastatur von %1 gesendet.</translation>
    </message>
    <message>
        <source>Keys are sent through a virtual keyboard made with /dev/uinput.</source>
        <translation>Tasten werden über eine mit /dev/uinput erzeugte virtuelle Tastatur gesendet.</translation>
    </message>
    <message>
        <source>Keys are sent through the remote desktop portal of the desktop, once you allow it when it asks. GNOME 43 asks again in each session.</source>
        <translation>Tasten werden über das Fernsteuerungsportal des Desktops gesendet, sobald Sie es bei der Nachfrage erlauben. GNOME 43 fragt in jeder Sitzung erneut.</translation>
    </message>
    <message>
        <source>Keys are sent through the remote desktop portal of %1, once you allow it when it asks. GNOME 43 asks again in each session.</source>
        <translation>Tasten werden über das Fernsteuerungsportal von %1 gesendet, sobald Sie es bei der Nachfrage erlauben. GNOME 43 fragt in jeder Sitzung erneut.</translation>
    </message>
    <message>
        <source>No way to send keys: /dev/uinput is not writable and the desktop offers no virtual keyboard or remote desktop portal.</source>
        <translation>Tasten können nicht gesendet werden: /dev/uinput ist nicht beschreibbar, und der Desktop bietet weder eine virtuelle Tastatur noch ein Fernsteuerungsportal.</translation>
    </message>
    <message>
        <source>No way to send keys: there is no X display and /dev/uinput is not writable.</source>
        <translation>Tasten können nicht gesendet werden: Es gibt keine X-Anzeige, und /dev/uinput ist nicht beschreibbar.</translation>
    </message>
</context>
<context>
    <name>KeyRecorder</name>
    <message>
        <source>Click, then press the key or shortcut this gesture should send. Esc cancels; for Esc itself, click the Esc button beside it.</source>
        <translation>Klicken Sie und drücken Sie dann die Taste oder Tastenkombination, die diese Geste senden soll. Esc bricht ab; für Esc selbst klicken Sie auf den Esc-Knopf daneben.</translation>
    </message>
    <message>
        <source>Send the Esc key</source>
        <translation>Die Esc-Taste senden</translation>
    </message>
    <message>
        <source>Press a key…</source>
        <translation>Taste drücken …</translation>
    </message>
    <message>
        <source>Record Key</source>
        <translation>Taste aufnehmen</translation>
    </message>
    <message>
        <source>Record Esc for %1</source>
        <translation>Esc für %1 aufnehmen</translation>
    </message>
    <message>
        <source>%1 key stroke: %2</source>
        <translation>Tastendruck für %1: %2</translation>
    </message>
</context>
<context>
    <name>OwnGestureRecorder</name>
    <message>
        <source>OK hand</source>
        <translation>OK-Zeichen</translation>
    </message>
    <message>
        <source>Call me hand</source>
        <translation>Ruf-mich-an-Hand</translation>
    </message>
    <message>
        <source>Crossed fingers</source>
        <translation>Gekreuzte Finger</translation>
    </message>
    <message>
        <source>Love-you gesture</source>
        <translation>Ich-liebe-dich-Geste</translation>
    </message>
    <message>
        <source>Index pointing up</source>
        <translation>Nach oben zeigender Zeigefinger</translation>
    </message>
    <message>
        <source>Vulcan salute</source>
        <translation>Vulkanischer Gruß</translation>
    </message>
    <message>
        <source>Raised fist</source>
        <translation>Erhobene Faust</translation>
    </message>
    <message>
        <source>Pinching hand</source>
        <translation>Kneifende Hand</translation>
    </message>
    <message>
        <source>Add a Gesture</source>
        <translation>Geste hinzufügen</translation>
    </message>
    <message>
        <source>Show Gestly a hand pose of your own: three short takes of about a second each. Only the positions of your joints are kept, never a picture.</source>
        <translation>Zeigen Sie Gestly eine eigene Handhaltung: drei kurze Aufnahmen von je etwa einer Sekunde. Gespeichert werden nur die Lagen Ihrer Gelenke, nie ein Bild.</translation>
    </message>
    <message>
        <source>Gesture name</source>
        <translation>Name der Geste</translation>
    </message>
    <message>
        <source>For example: Pinch</source>
        <translation>Zum Beispiel: Kneifen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Symbol %1</source>
        <translation>Symbol %1</translation>
    </message>
    <message>
        <source>Symbol</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Or type any one character or emoji</source>
        <translation>Oder tippen Sie ein beliebiges Zeichen oder Emoji</translation>
    </message>
    <message>
        <source>Record Again</source>
        <translation>Erneut aufnehmen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>OwnGestureRecording</name>
    <message>
        <source>Hold up your hand where the camera can see all of it</source>
        <translation>Halten Sie Ihre Hand so, dass die Kamera sie ganz sieht</translation>
    </message>
    <message numerus="yes">
        <source>Show your gesture: take 1 starts in %n s</source>
        <translation>
            <numerusform>Zeigen Sie Ihre Geste: Aufnahme 1 beginnt in %n s</numerusform>
            <numerusform>Zeigen Sie Ihre Geste: Aufnahme 1 beginnt in %n s</numerusform>
        </translation>
    </message>
    <message>
        <source>Take %1 of %2: hold your gesture still</source>
        <translation>Aufnahme %1 von %2: Halten Sie die Geste still</translation>
    </message>
    <message>
        <source>Take %1 of %2 done. Relax, then show it again</source>
        <translation>Aufnahme %1 von %2 fertig. Kurz lockern, dann die Geste wieder zeigen</translation>
    </message>
    <message>
        <source>Recorded. Give it a name and a symbol, then save it</source>
        <translation>Aufgenommen. Geben Sie ihr einen Namen und ein Symbol und speichern Sie sie</translation>
    </message>
    <message>
        <source>Too close to a gesture Gestly knows</source>
        <translation>Zu ähnlich einer Geste, die Gestly schon kennt</translation>
    </message>
    <message>
        <source>The recording stopped</source>
        <translation>Die Aufnahme wurde abgebrochen</translation>
    </message>
    <message>
        <source>No hand was seen in take %1. Hold it where the camera sees all of it, then record again.</source>
        <translation>In Aufnahme %1 war keine Hand zu sehen. Halten Sie sie so, dass die Kamera sie ganz sieht, und nehmen Sie erneut auf.</translation>
    </message>
    <message>
        <source>Your hand left the picture during take %1. Keep it in view for the whole take, then record again.</source>
        <translation>Ihre Hand hat während Aufnahme %1 das Bild verlassen. Lassen Sie sie die ganze Aufnahme über im Bild und nehmen Sie erneut auf.</translation>
    </message>
    <message>
        <source>Take %1 caught too few clear pictures of your hand. Try it in better light, then record again.</source>
        <translation>Aufnahme %1 hat zu wenige klare Bilder Ihrer Hand. Versuchen Sie es bei besserem Licht noch einmal.</translation>
    </message>
    <message>
        <source>Gestly reads this as %1, one of its built-in gestures. Record a pose that differs more from it.</source>
        <translation>Gestly erkennt darin %1, eine seiner eingebauten Gesten. Nehmen Sie eine Haltung auf, die sich deutlicher davon unterscheidet.</translation>
    </message>
    <message>
        <source>This is too close to your gesture “%1”: Gestly could mix them up. Record a pose that differs more from it.</source>
        <translation>Das ist Ihrer Geste „%1“ zu ähnlich: Gestly könnte sie verwechseln. Nehmen Sie eine Haltung auf, die sich deutlicher davon unterscheidet.</translation>
    </message>
</context>
<context>
    <name>Pose</name>
    <message>
        <source>Open Palm</source>
        <translation>Offene Hand</translation>
    </message>
    <message>
        <source>All five fingers up and spread, palm to the camera</source>
        <translation>Alle fünf Finger gespreizt nach oben, Handfläche zur Kamera</translation>
    </message>
    <message>
        <source>Thumbs Up</source>
        <translation>Daumen hoch</translation>
    </message>
    <message>
        <source>A fist with the thumb pointing straight up</source>
        <translation>Eine Faust, der Daumen zeigt gerade nach oben</translation>
    </message>
    <message>
        <source>Peace Sign</source>
        <translation>Peace-Zeichen</translation>
    </message>
    <message>
        <source>Index and middle finger up in a V, the others folded</source>
        <translation>Zeige- und Mittelfinger als V nach oben, die anderen eingeklappt</translation>
    </message>
    <message>
        <source>Horns</source>
        <translation>Pommesgabel</translation>
    </message>
    <message>
        <source>Index and little finger up, the two between them folded</source>
        <translation>Zeigefinger und kleiner Finger nach oben, die beiden dazwischen eingeklappt</translation>
    </message>
    <message>
        <source>Thumbs Down</source>
        <translation>Daumen runter</translation>
    </message>
    <message>
        <source>A fist with the thumb pointing straight down</source>
        <translation>Eine Faust, der Daumen zeigt gerade nach unten</translation>
    </message>
    <message>
        <source>left hand</source>
        <translation>linke Hand</translation>
    </message>
    <message>
        <source>right hand</source>
        <translation>rechte Hand</translation>
    </message>
</context>
<context>
    <name>SecondsSlider</name>
    <message>
        <source>%1 seconds</source>
        <translation>%1 Sekunden</translation>
    </message>
</context>
<context>
    <name>SettingsModel</name>
    <message>
        <source>No gestures switched on. The camera is off.</source>
        <translation>Keine Geste eingeschaltet. Die Kamera ist aus.</translation>
    </message>
    <message>
        <source>Screen is off. The camera is off.</source>
        <translation>Der Bildschirm ist aus. Die Kamera ist aus.</translation>
    </message>
    <message>
        <source>No camera access</source>
        <translation>Kein Zugriff auf die Kamera</translation>
    </message>
    <message>
        <source>No camera found</source>
        <translation>Keine Kamera gefunden</translation>
    </message>
    <message>
        <source>Starting the camera…</source>
        <translation>Kamera wird gestartet …</translation>
    </message>
    <message>
        <source>Your settings could not be saved. Changes last until Gestly quits.</source>
        <translation>Ihre Einstellungen konnten nicht gespeichert werden. Änderungen gelten, bis Gestly beendet wird.</translation>
    </message>
    <message>
        <source>settings.json could not be read, so Gestly started with defaults. The old file could not be moved aside; the next change replaces it.</source>
        <translation>settings.json konnte nicht gelesen werden, daher hat Gestly mit den Voreinstellungen begonnen. Die alte Datei konnte nicht beiseitegelegt werden; die nächste Änderung ersetzt sie.</translation>
    </message>
    <message>
        <source>settings.json was changed outside Gestly and could not be read, so Gestly kept its settings. The file stays as it is until the next change here.</source>
        <translation>settings.json wurde außerhalb von Gestly geändert und konnte nicht gelesen werden, daher hat Gestly seine Einstellungen behalten. Die Datei bleibt, wie sie ist, bis zur nächsten Änderung hier.</translation>
    </message>
    <message>
        <source>Opened</source>
        <translation>Geöffnet</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>Gedrückt</translation>
    </message>
    <message numerus="yes">
        <source>Pressing %1 in %n s: switch to the target window</source>
        <translation>
            <numerusform>%1 wird in %n Sekunde gedrückt: Wechseln Sie zum Zielfenster</numerusform>
            <numerusform>%1 wird in %n Sekunden gedrückt: Wechseln Sie zum Zielfenster</numerusform>
        </translation>
    </message>
    <message>
        <source>Gestly lives in the system tray: its icon is a hand, or a warning sign when something needs you. It watches your camera for hand gestures and runs the action you choose for each one.</source>
        <translation>Gestly wohnt im Systemabschnitt der Kontrollleiste: Sein Symbol ist eine Hand oder ein Warnzeichen, wenn etwas Ihre Aufmerksamkeit braucht. Es beobachtet Ihre Kamera auf Handgesten und führt für jede die Aktion aus, die Sie wählen.</translation>
    </message>
    <message>
        <source>Gestly watches your camera for hand gestures and runs the action you choose for each one. This desktop shows no system tray, so Gestly has no icon: to open this window again, launch Gestly again from the app menu or a terminal.</source>
        <translation>Gestly beobachtet Ihre Kamera auf Handgesten und führt für jede die Aktion aus, die Sie wählen. Dieser Desktop zeigt keinen Systemabschnitt, daher hat Gestly kein Symbol: Um dieses Fenster wieder zu öffnen, starten Sie Gestly erneut aus dem Anwendungsmenü oder einem Terminal.</translation>
    </message>
    <message>
        <source>Gestly needs the camera to see your hand.</source>
        <translation>Gestly braucht die Kamera, um Ihre Hand zu sehen.</translation>
    </message>
    <message>
        <source>Open Camera Settings…</source>
        <translation>Kamera-Einstellungen öffnen …</translation>
    </message>
    <message>
        <source>Pressing keys for you needs key access: XTest on X11, or write access to /dev/uinput on Wayland.</source>
        <translation>Um für Sie Tasten zu drücken, braucht Gestly Tastenzugriff: XTest unter X11 oder Schreibzugriff auf /dev/uinput unter Wayland.</translation>
    </message>
    <message>
        <source>How to Allow Key Access…</source>
        <translation>Tastenzugriff erlauben – so geht’s …</translation>
    </message>
    <message>
        <source>Gestly found no camera. Plug one in, or close the program that is using it.</source>
        <translation>Gestly hat keine Kamera gefunden. Schließen Sie eine an oder beenden Sie das Programm, das sie benutzt.</translation>
    </message>
    <message>
        <source>What to Check…</source>
        <translation>Was zu prüfen ist …</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Watching with %1</source>
        <translation>Beobachtet mit %1</translation>
    </message>
    <message>
        <source>Your settings could not be saved: %1. Changes last until Gestly quits.</source>
        <translation>Ihre Einstellungen konnten nicht gespeichert werden: %1. Änderungen gelten, bis Gestly beendet wird.</translation>
    </message>
    <message>
        <source>settings.json could not be read, so Gestly started with defaults. The old file was kept as %1.</source>
        <translation>settings.json konnte nicht gelesen werden, daher hat Gestly mit den Voreinstellungen begonnen. Die alte Datei wurde als %1 aufbewahrt.</translation>
    </message>
    <message>
        <source>settings.json was changed outside Gestly and could not be read (%1), so Gestly kept its settings. The file stays as it is until the next change here.</source>
        <translation>settings.json wurde außerhalb von Gestly geändert und konnte nicht gelesen werden (%1), daher hat Gestly seine Einstellungen behalten. Die Datei bleibt, wie sie ist, bis zur nächsten Änderung hier.</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Pressed %1</source>
        <translation>%1 gedrückt</translation>
    </message>
    <message>
        <source>Nothing on this computer opens the log or its folder. Its path is on the clipboard:
%1</source>
        <translation>Nichts auf diesem Computer öffnet das Protokoll oder seinen Ordner. Sein Pfad ist in der Zwischenablage:
%1</translation>
    </message>
    <message>
        <source>Watching is off. The camera is off.</source>
        <translation>Beobachten ist aus. Die Kamera ist aus.</translation>
    </message>
    <message>
        <source>Ran, finished without error</source>
        <translation>Ausgeführt, ohne Fehler beendet</translation>
    </message>
    <message>
        <source>Did not work</source>
        <translation>Hat nicht geklappt</translation>
    </message>
    <message>
        <source>Ran, but ended with an error (code %1)</source>
        <translation>Ausgeführt, aber mit einem Fehler beendet (Code %1)</translation>
    </message>
    <message>
        <source>The command was stopped from outside (%1)</source>
        <translation>Der Befehl wurde von außen beendet (%1)</translation>
    </message>
    <message>
        <source>Could not start the command</source>
        <translation>Der Befehl konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>No URL entered</source>
        <translation>Keine URL eingegeben</translation>
    </message>
    <message>
        <source>Not a complete URL (it needs a scheme such as https://)</source>
        <translation>Keine vollständige URL (es fehlt ein Schema wie https://)</translation>
    </message>
    <message>
        <source>No program on this computer opens this URL</source>
        <translation>Kein Programm auf diesem Computer öffnet diese URL</translation>
    </message>
    <message>
        <source>No command entered</source>
        <translation>Kein Befehl eingegeben</translation>
    </message>
    <message>
        <source>No key chosen</source>
        <translation>Keine Taste gewählt</translation>
    </message>
    <message>
        <source>Gestly may not press keys here (see the notice above)</source>
        <translation>Gestly darf hier keine Tasten drücken (siehe den Hinweis oben)</translation>
    </message>
    <message>
        <source>Not a complete URL: it needs a scheme such as https://</source>
        <translation>Keine vollständige URL: Es fehlt ein Schema wie https://</translation>
    </message>
    <message>
        <source>Not a URL: spaces and some signs (&lt; &gt; &quot; { } | \ ^ `) cannot be in one</source>
        <translation>Keine URL: Leerzeichen und manche Zeichen (&lt; &gt; &quot; { } | \ ^ `) dürfen darin nicht vorkommen</translation>
    </message>
    <message>
        <source>Switched on, but no URL yet: this gesture does nothing.</source>
        <translation>Eingeschaltet, aber noch ohne URL: Diese Geste tut nichts.</translation>
    </message>
    <message>
        <source>Switched on, but no command yet: this gesture does nothing.</source>
        <translation>Eingeschaltet, aber noch ohne Befehl: Diese Geste tut nichts.</translation>
    </message>
    <message>
        <source>Switched on, but no key yet: this gesture does nothing.</source>
        <translation>Eingeschaltet, aber noch ohne Taste: Diese Geste tut nichts.</translation>
    </message>
    <message>
        <source>Key pressed</source>
        <translation>Taste gedrückt</translation>
    </message>
    <message>
        <source>Seen in practice</source>
        <translation>Beim Üben erkannt</translation>
    </message>
    <message>
        <source>Practice mode is on, so nothing runs yet: hold up a hand and Gestly names what it sees. Then choose an action for a gesture, switch it on, and turn Practice mode off.</source>
        <translation>Der Übungsmodus ist an, daher wird noch nichts ausgeführt: Halten Sie eine Hand hoch, und Gestly nennt, was es sieht. Wählen Sie dann eine Aktion für eine Geste, schalten Sie sie ein und schalten Sie den Übungsmodus aus.</translation>
    </message>
    <message>
        <source>Practice mode is off: a gesture that is switched on runs its action when you hold it. Choose an action for a gesture below and switch it on.</source>
        <translation>Der Übungsmodus ist aus: Eine eingeschaltete Geste führt ihre Aktion aus, wenn Sie sie halten. Wählen Sie unten eine Aktion für eine Geste und schalten Sie sie ein.</translation>
    </message>
    <message numerus="yes">
        <source>Stopped: the command ran longer than %n seconds</source>
        <translation>
            <numerusform>Abgebrochen: Der Befehl lief länger als %n Sekunde</numerusform>
            <numerusform>Abgebrochen: Der Befehl lief länger als %n Sekunden</numerusform>
        </translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>„%1“</translation>
    </message>
    <message>
        <source>number %1</source>
        <translation>Nummer %1</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: its entry in settings.json is not readable.</source>
        <translation>Ihre Geste %1 wurde weggelassen: ihr Eintrag in settings.json ist nicht lesbar.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: its entry in settings.json has no usable id.</source>
        <translation>Ihre Geste %1 wurde weggelassen: ihr Eintrag in settings.json hat keine brauchbare Kennung.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: another gesture in settings.json has the same id.</source>
        <translation>Ihre Geste %1 wurde weggelassen: Eine andere Geste in settings.json hat dieselbe Kennung.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: its entry in settings.json has no name.</source>
        <translation>Ihre Geste %1 wurde weggelassen: ihr Eintrag in settings.json hat keinen Namen.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: its recording in settings.json is damaged. Add it again to use it.</source>
        <translation>Ihre Geste %1 wurde weggelassen: ihre Aufnahme in settings.json ist beschädigt. Fügen Sie sie erneut hinzu, um sie zu verwenden.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: its recording in settings.json is longer than Gestly reads. Add it again to use it.</source>
        <translation>Ihre Geste %1 wurde weggelassen: ihre Aufnahme in settings.json ist länger, als Gestly liest. Fügen Sie sie erneut hinzu, um sie zu verwenden.</translation>
    </message>
    <message>
        <source>Your gesture %1 was left out: Gestly keeps at most %2 gestures of your own.</source>
        <translation>Ihre Geste %1 wurde weggelassen: Gestly behält höchstens %2 eigene Gesten.</translation>
    </message>
    <message>
        <source>Your own gestures in settings.json could not be read, so all of them were left out.</source>
        <translation>Ihre eigenen Gesten in settings.json konnten nicht gelesen werden, daher wurden alle weggelassen.</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Welcome to Gestly</source>
        <translation>Willkommen bei Gestly</translation>
    </message>
    <message>
        <source>The camera light stays on while it watches. Frames are analysed on this computer and never stored or sent anywhere.</source>
        <translation>Das Kameralicht bleibt an, solange Gestly beobachtet. Die Bilder werden auf diesem Computer ausgewertet und nie gespeichert oder irgendwohin gesendet.</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>Los geht’s</translation>
    </message>
    <message>
        <source>Watch for gestures</source>
        <translation>Auf Gesten achten</translation>
    </message>
    <message>
        <source>Pause watching</source>
        <translation>Beobachten pausieren</translation>
    </message>
    <message>
        <source>Practice mode</source>
        <translation>Übungsmodus</translation>
    </message>
    <message>
        <source>Names every gesture and hand it sees, without running any action</source>
        <translation>Nennt jede Geste und Hand, die es sieht, ohne eine Aktion auszuführen</translation>
    </message>
    <message>
        <source>Gestures</source>
        <translation>Gesten</translation>
    </message>
    <message>
        <source>Hold a gesture still to set it off. Nothing else fires until you lower your hand.</source>
        <translation>Halten Sie eine Geste still, um sie auszulösen. Nichts anderes wird ausgelöst, bis Sie die Hand senken.</translation>
    </message>
    <message>
        <source>Hold time</source>
        <translation>Haltezeit</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>Gestly lets go of the camera when another program opens it; a program that gives up at once on a busy camera may need Pause first.</source>
        <translation>Gestly gibt die Kamera frei, wenn ein anderes Programm sie öffnet; ein Programm, das bei einer belegten Kamera sofort aufgibt, braucht eventuell zuerst „Pausieren“.</translation>
    </message>
    <message>
        <source>Recognition</source>
        <translation>Erkennung</translation>
    </message>
    <message>
        <source>Open Gestly at login</source>
        <translation>Gestly bei der Anmeldung öffnen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Play a sound</source>
        <translation>Einen Ton abspielen</translation>
    </message>
    <message>
        <source>Show it on screen</source>
        <translation>Auf dem Bildschirm zeigen</translation>
    </message>
    <message>
        <source>When a gesture fires</source>
        <translation>Wenn eine Geste auslöst</translation>
    </message>
    <message>
        <source>Frames are analysed on this computer and never stored or sent anywhere.</source>
        <translation>Die Bilder werden auf diesem Computer ausgewertet und nie gespeichert oder irgendwohin gesendet.</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About Gestly</source>
        <translation>Über Gestly</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausieren</translation>
    </message>
    <message>
        <source>For 15 Minutes</source>
        <translation>Für 15 Minuten</translation>
    </message>
    <message>
        <source>For 1 Hour</source>
        <translation>Für 1 Stunde</translation>
    </message>
    <message>
        <source>Until Gestly Restarts</source>
        <translation>Bis Gestly neu startet</translation>
    </message>
    <message>
        <source>Resume Watching</source>
        <translation>Beobachten fortsetzen</translation>
    </message>
    <message>
        <source>Add a Gesture…</source>
        <translation>Geste hinzufügen …</translation>
    </message>
    <message>
        <source>Record a hand pose of your own and give it an action</source>
        <translation>Eine eigene Handhaltung aufnehmen und ihr eine Aktion geben</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen …</translation>
    </message>
    <message>
        <source>Rename %1</source>
        <translation>%1 umbenennen</translation>
    </message>
    <message>
        <source>Record Again…</source>
        <translation>Erneut aufnehmen …</translation>
    </message>
    <message>
        <source>Record %1 again</source>
        <translation>%1 erneut aufnehmen</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Löschen …</translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation>%1 löschen</translation>
    </message>
    <message>
        <source>Record “%1” Again</source>
        <translation>„%1“ erneut aufnehmen</translation>
    </message>
    <message>
        <source>Add a Gesture</source>
        <translation>Geste hinzufügen</translation>
    </message>
    <message>
        <source>Gestly could not keep this recording. Please record it again.</source>
        <translation>Gestly konnte diese Aufnahme nicht behalten. Bitte nehmen Sie sie erneut auf.</translation>
    </message>
    <message>
        <source>Rename Gesture</source>
        <translation>Geste umbenennen</translation>
    </message>
    <message>
        <source>New name for “%1”:</source>
        <translation>Neuer Name für „%1“:</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Gesture name</source>
        <translation>Name der Geste</translation>
    </message>
    <message>
        <source>Delete Gesture</source>
        <translation>Geste löschen</translation>
    </message>
    <message>
        <source>Delete “%1”? Its recording and its action go with it.</source>
        <translation>„%1“ löschen? Die Aufnahme und die Aktion werden mit gelöscht.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Gestly Settings</source>
        <translation>Gestly-Einstellungen</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit Gestly</source>
        <translation>Gestly beenden</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>Paused until Gestly restarts</source>
        <translation>Pausiert, bis Gestly neu startet</translation>
    </message>
    <message>
        <source>Camera in use by another program</source>
        <translation>Kamera wird von einem anderen Programm benutzt</translation>
    </message>
    <message>
        <source>No gestures switched on</source>
        <translation>Keine Geste eingeschaltet</translation>
    </message>
    <message>
        <source>No camera found</source>
        <translation>Keine Kamera gefunden</translation>
    </message>
    <message>
        <source>No camera access</source>
        <translation>Kein Zugriff auf die Kamera</translation>
    </message>
    <message>
        <source>No hand in view</source>
        <translation>Keine Hand im Bild</translation>
    </message>
    <message>
        <source>A hand, but no gesture Gestly knows</source>
        <translation>Eine Hand, aber keine Geste, die Gestly kennt</translation>
    </message>
    <message>
        <source>No gesture yet</source>
        <translation>Noch keine Geste</translation>
    </message>
    <message>
        <source>Paused until %1</source>
        <translation>Pausiert bis %1</translation>
    </message>
    <message>
        <source>Gestly: %1 failed</source>
        <translation>Gestly: %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Seeing %1</source>
        <translation>Sieht %1</translation>
    </message>
    <message>
        <source>Practice: %1</source>
        <translation>Übung: %1</translation>
    </message>
    <message>
        <source>Last: %1 at %2</source>
        <translation>Zuletzt: %1 um %2</translation>
    </message>
    <message>
        <source>%1 at %2: %3</source>
        <translation>%1 um %2: %3</translation>
    </message>
    <message>
        <source>tomorrow</source>
        <translation>morgen</translation>
    </message>
    <message>
        <source>%1. The camera is off.</source>
        <translation>%1. Die Kamera ist aus.</translation>
    </message>
    <message>
        <source>Another program is using the camera. Gestly takes it back when it is free.</source>
        <translation>Ein anderes Programm benutzt die Kamera. Gestly nimmt sie zurück, sobald sie frei ist.</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>Watch for Gestures</source>
        <translation>Auf Gesten achten</translation>
    </message>
    <message>
        <source>Practice Mode</source>
        <translation>Übungsmodus</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit Gestly</source>
        <translation>Gestly beenden</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About Gestly</source>
        <translation>Über Gestly</translation>
    </message>
    <message>
        <source>Pause for 15 Minutes</source>
        <translation>15 Minuten pausieren</translation>
    </message>
    <message>
        <source>Pause for 1 Hour</source>
        <translation>1 Stunde pausieren</translation>
    </message>
    <message>
        <source>Pause Until Gestly Restarts</source>
        <translation>Pausieren, bis Gestly neu startet</translation>
    </message>
    <message>
        <source>Resume Watching</source>
        <translation>Beobachten fortsetzen</translation>
    </message>
</context>
</TS>
