function varargout = Pelmix(varargin)
  % PELMIX  Run a Torvane tool settings file: inverse dynamics of a recorded motion.
  %
  %   Pelmix(settingsFile, debugLevel)
  %   status = Pelmix(settingsFile, debugLevel)
  %
  %   Runs the analyze tool of the settings file (an XML file with an AnalyzeToolQar element) at
  %   the given debug level and writes the results of its analyses into the settings' results
  %   directory: for the inverse dynamics analysis InverseDynamics_TAG.sto (net moments in N*m and
  %   forces in N), Q_TAG.sto, Qp_TAG.sto and Qpp_TAG.sto (the positions, speeds and accelerations
  %   they were computed from), TAG being its output_gen_force_file.
  %
  %   A lab's inverse dynamics settings file (an InverseDynamicsTool element) runs as it is: it
  %   writes the one table its output_gen_force_file names, and all its relative file names are
  %   taken from its own folder.
  %
  %   status is
  %      0  the run of the named settings file finished;
  %      1  the run finished, but not of the file you named: the kept tool (see below) ran again,
  %         for another settings file or for the named one changed since the tool read it;
  %     -1  the run failed; the error has then been printed.
  %   Without an output a failed run ends the call without an error, so ask for the status in
  %   scripts:
  %
  %       if Pelmix('subject01_setup.xml', 1) ~= 0, error('the run failed'); end
  %
  %   debugLevel (a number, truncated toward zero) chooses what is printed:
  %     0  warnings and errors, and the run's two flag lines
  %     1  progress: the files loaded, filtering, the time range run
  %     2  also the result tag of the inverse dynamics analysis
  %     3  also intermediate tables (.sto) written into the settings file's folder
  %     4  also traces of counts, indexes and column labels
  %
  %   One tool per session: the first call that reads its settings file keeps the tool, even when
  %   that call's run fails, and every later call runs that same tool again, whatever file it
  %   names and however the file has been edited since (a "WARNING: " line says so, and the
  %   status is 1). To run several trials, or a corrected settings file, call TorvaneRun, which
  %   runs each settings file with a tool of its own:
  %
  %       for k = 1:3, status(k) = TorvaneRun(sprintf('trial%02d.xml', k), 0); end
  %
  %   or use the command line (torvane -j 4 trial1.xml trial2.xml trial3.xml).
  %
  %   Relative file names: model_file, force_set_files, input_kinematics_file and
  %   results_directory are taken from the settings file's folder; states_file, coordinates_file,
  %   speeds_file and external_loads_file from the current folder (pwd). cd to the settings file's
  %   folder first, or name those files with full paths.
  %
  %   Read the result tables with readTorvaneTable:
  %
  %       [labels, data] = readTorvaneTable('Results/InverseDynamics_walk.sto');
  %       plot(data(:, 1), data(:, strcmp(labels, 'knee_angle_r_moment')));
  %
  %   See also TorvaneRun, readTorvaneTable.

  % This file holds the help text; the function itself is the MEX module Pelmix.mex beside it,
  % which takes precedence when both are on the path. Reaching this body means the module is
  % missing or could not be loaded.
  error('Pelmix:notBuilt', ['Pelmix: the MEX module Pelmix.%s was not found beside %s; build ' ...
        'Torvane with Octave''s mkoctfile (or MATLAB''s mex) and add its folder to the path.'], ...
        mexext(), mfilename('fullpath'));
end
