# The control panels' stories (panel-stories.sh) on the CLAP module; labelled
# "window" only, so that the ASan stage runs them too: they must leak nothing
# of ours.
function(panel_story name story)
  tessaro_add_window_test(NAME ${name} LABELS window
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/panel-stories.sh" panel-${story}
      $<TARGET_FILE:tessaro-window-host> $<TARGET_FILE:tessaro-clap> "${CMAKE_CURRENT_BINARY_DIR}/artefacts")
endfunction()

panel_story(PanelWindow.MicrophoneGainAndChannelKnobsTurnByDragging microphone-knobs)
panel_story(PanelWindow.SourceTypeKnobChangesTheEmissionPlot source-type)
panel_story(PanelWindow.HumidityKnobMovesTheAbsorptionCurve humidity)
panel_story(PanelWindow.PaintingReflectivityReachesBothSelectedWalls paint-walls)
