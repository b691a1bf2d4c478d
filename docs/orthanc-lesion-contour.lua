-- Orthanc: outline each new ultrasound study's lesions and store the results.
--
-- When a study becomes stable (no new instance for Orthanc's "StableAge"
-- seconds) and holds ultrasound series, its images that have a rectangle in
-- RECTANGLES (a CSV the reporting system writes: sop_instance_uid, frame,
-- roi_x, roi_y, roi_w, roi_h) are appended to the batch's manifest INBOX, and
-- the batch is started in the background. It runs only the rows not done yet,
-- one batch at a time (flock), and stores under UIDs that make a second store
-- of a result a no-op. The archive's address and credentials are the
-- batch's, from lesion-contour's configuration file (docs/dicomweb.md).
--
-- Load it with "LuaScripts": ["/etc/orthanc/lesion-contour.lua"] in Orthanc's
-- configuration. The folder (LESION_CONTOUR_QUEUE, default
-- /var/lib/lesion-contour) must be writable by Orthanc's user.

local QUEUE = os.getenv('LESION_CONTOUR_QUEUE') or '/var/lib/lesion-contour'
local CONFIG = os.getenv('LESION_CONTOUR_CONFIG') or '/etc/lesion-contour.conf'
local RECTANGLES = QUEUE .. '/rectangles.csv'
local INBOX = QUEUE .. '/inbox.csv'
local HEADER = 'study_uid,series_uid,instance_uid,frame,roi_x,roi_y,roi_w,roi_h'

local function quoted(text)
  return "'" .. string.gsub(text, "'", "'\\''") .. "'"
end

-- sop_instance_uid -> list of "frame,x,y,w,h"
local function ReadRectangles()
  local rectangles = {}
  local file = io.open(RECTANGLES, 'r')
  if file == nil then return rectangles end
  for line in file:lines() do
    local uid, rest = string.match(line, '^([0-9.]+),(%d*,%-?%d+,%-?%d+,%d+,%d+)%s*$')
    if uid ~= nil then
      rectangles[uid] = rectangles[uid] or {}
      table.insert(rectangles[uid], rest)
    end
  end
  file:close()
  return rectangles
end

function OnStableStudy(studyId, tags, metadata)
  local rows = {}
  local rectangles = nil
  for _, seriesId in ipairs(ParseJson(RestApiGet('/studies/' .. studyId)).Series) do
    local series = ParseJson(RestApiGet('/series/' .. seriesId))
    if series.MainDicomTags.Modality == 'US' then
      rectangles = rectangles or ReadRectangles()
      for _, instanceId in ipairs(series.Instances) do
        local uid = ParseJson(RestApiGet('/instances/' .. instanceId)).MainDicomTags.SOPInstanceUID
        for _, rectangle in ipairs(rectangles[uid] or {}) do
          table.insert(rows, table.concat({tags.StudyInstanceUID, series.MainDicomTags.SeriesInstanceUID, uid,
                                           rectangle}, ','))
        end
      end
    end
  end
  if #rows == 0 then return end

  local exists = io.open(INBOX, 'r')
  if exists ~= nil then exists:close() end
  local inbox = io.open(INBOX, 'a')
  if inbox == nil then
    print('lesion-contour: cannot append to ' .. INBOX)
    return
  end
  if exists == nil then inbox:write(HEADER .. '\n') end
  inbox:write(table.concat(rows, '\n') .. '\n')
  inbox:close()
  print('lesion-contour: ' .. #rows .. ' rows queued for study ' .. tags.StudyInstanceUID)

  os.execute('flock -n ' .. quoted(QUEUE .. '/batch.lock') .. ' lesion-contour --config ' .. quoted(CONFIG) ..
             ' batch ' .. quoted(INBOX) .. ' --store --out ' .. quoted(QUEUE .. '/results.csv') ..
             ' >> ' .. quoted(QUEUE .. '/batch.log') .. ' 2>&1 &')
end
