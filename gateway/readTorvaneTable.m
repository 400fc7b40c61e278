function [labels, data, header] = readTorvaneTable(fileName)
  % READTORVANETABLE  Read a result table (.sto) or motion (.mot) as labels and a numeric matrix.
  %
  %   [labels, data] = readTorvaneTable(fileName)
  %   [labels, data, header] = readTorvaneTable(fileName)
  %
  %   labels is a 1-by-C cell array of the column labels ('time' first), data an R-by-C matrix
  %   of doubles with one row per recorded time, column 1 the time in seconds. header is a
  %   struct: name (the table's name, the header's first line), inDegrees (true or false as the
  %   header's inDegrees line says, [] when it has none) and lines (the header's lines).
  %
  %   Torvane's result tables InverseDynamics_TAG.sto hold the net generalized forces (N*m about
  %   rotational, N along translational coordinates: labels COORDINATE_moment and
  %   COORDINATE_force), Q_TAG.sto the coordinates (rad or m), Qp_TAG.sto the speeds (rad/s or
  %   m/s) and Qpp_TAG.sto the accelerations (rad/s^2 or m/s^2).
  %
  %   Example:
  %       [labels, data] = readTorvaneTable('Results/InverseDynamics_walk.sto');
  %       knee = data(:, strcmp(labels, 'knee_angle_r_moment'));
  %       plot(data(:, 1), knee); xlabel('time (s)'); ylabel('knee moment (N m)');
  %
  %   See also Pelmix.

  % Octave's own message for a missing file names no file.
  if exist(fileName, 'file') ~= 2
    where = '';
    if isempty(regexp(fileName, '^([/\\]|[A-Za-z]:)', 'once'))
      where = sprintf(' in the current folder "%s"', pwd);
    end
    error('readTorvaneTable:missing', 'readTorvaneTable: cannot open "%s": no such file%s.', fileName, where);
  end
  text = fileread(fileName);
  lines = regexp(text, '\r?\n', 'split');
  stop = find(strcmpi(strtrim(lines), 'endheader'), 1);
  if isempty(stop)
    error('readTorvaneTable:format', 'readTorvaneTable: "%s" has no endheader line.', fileName);
  end
  header.lines = lines(1:stop - 1);
  header.name = '';
  if stop > 1
    header.name = strtrim(lines{1});
  end
  header.inDegrees = [];
  for k = 1:numel(header.lines)
    token = regexp(header.lines{k}, '^\s*inDegrees\s*=\s*(\S+)', 'tokens', 'once');
    if ~isempty(token)
      header.inDegrees = any(strcmpi(token{1}, {'yes', 'y'}));
    end
  end

  % The labels: the first line after the header that is not blank.
  next = stop + 1;
  while next <= numel(lines) && isempty(strtrim(lines{next}))
    next = next + 1;
  end
  if next > numel(lines)
    error('readTorvaneTable:format', 'readTorvaneTable: "%s" has no column labels.', fileName);
  end
  labels = regexp(strtrim(lines{next}), '\s+', 'split');
  columns = numel(labels);

  rows = lines(next + 1:end);
  rows = rows(~cellfun(@(line) isempty(strtrim(line)), rows));
  values = sscanf(strjoin(rows, sprintf('\n')), '%f');
  if numel(values) ~= numel(rows) * columns
    error('readTorvaneTable:format', ...
          'readTorvaneTable: "%s" has %d rows of %d columns, but %d numbers could be read.', ...
          fileName, numel(rows), columns, numel(values));
  end
  data = reshape(values, columns, []).';
end
